// The fake compositor's ext_idle_notifier_v1: it records each notification asked (its timeout,
// its seat, whether the client destroyed it) and sends idled and resumed when a test says so; it
// keeps no time of its own.
#include <algorithm>
#include <memory>

#include <wayland-server.h>

#include "ext-idle-notify-v1-server-protocol.h"
#include "fake_compositor.h"

namespace {

FakeIdleNotification* NotificationOf(wl_resource* resource) {
    return static_cast<FakeIdleNotification*>(wl_resource_get_user_data(resource));
}

void DestroyResource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// A destroy request: the client let go of it while connected.
void ReleaseNotification(wl_client*, wl_resource* resource) {
    NotificationOf(resource)->released = true;
    wl_resource_destroy(resource);
}

// Gone, by the client's request or with its connection.
void NotificationGone(wl_resource* resource) {
    NotificationOf(resource)->resource = nullptr;
}

const struct ext_idle_notification_v1_interface kNotification = {.destroy = ReleaseNotification};

void GetIdleNotification(wl_client* client, wl_resource* notifier, std::uint32_t id,
                         std::uint32_t timeout, wl_resource* seat) {
    auto& state = *static_cast<FakeState*>(wl_resource_get_user_data(notifier));
    auto notification = std::make_unique<FakeIdleNotification>();
    notification->timeoutMs = timeout;
    const auto found = std::find(state.seats.begin(), state.seats.end(), seat);
    if (found != state.seats.end())
        notification->seat = static_cast<int>(found - state.seats.begin());
    notification->resource = wl_resource_create(client, &ext_idle_notification_v1_interface,
                                                wl_resource_get_version(notifier), id);
    wl_resource_set_implementation(notification->resource, &kNotification, notification.get(),
                                   NotificationGone);
    state.idleNotifications.push_back(std::move(notification));
}

const struct ext_idle_notifier_v1_interface kNotifier = {
    .destroy = DestroyResource, .get_idle_notification = GetIdleNotification};

void BindNotifier(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* notifier =
        wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(notifier, &kNotifier, data, nullptr);
}

}  // namespace

void OfferIdleNotifier(FakeState& state) {
    wl_global_create(state.display, &ext_idle_notifier_v1_interface, 1, &state, BindNotifier);
}

void SendIdled(FakeState&, FakeIdleNotification& notification) {
    if (notification.resource != nullptr)
        ext_idle_notification_v1_send_idled(notification.resource);
}

void SendResumed(FakeState&, FakeIdleNotification& notification) {
    if (notification.resource != nullptr) {
        ext_idle_notification_v1_send_resumed(notification.resource);
    }
}
