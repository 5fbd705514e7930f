/*
 * Checks the host platform's call log and fault injection. Every simulated call is logged with its
 * name, object, result and detail, and counted per name. FailCall makes the nth use of a call
 * return a chosen value without doing its work, and FailCallFrom does the same for every use from
 * the nth on. Reset returns the run to its defaults and destroys its objects. Names that are not
 * calls, or calls that cannot fail, abort the process.
 */
#include "fixture.h"

namespace {

using host_test::MakeWindow;
using host_test::PlatformTest;

TEST_F(PlatformTest, AFaultHitsTheChosenUseOnlyOrEveryUseFromThere) {
    // Only the second lstrlenA returns 99; every GetSystemMetrics from the third use on returns 0.
    host::FailCall("lstrlenA", 2, 99);
    host::FailCallFrom("GetSystemMetrics", 3, 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(lstrlenA("abc"), 99);
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 0);
    // Faulted uses still count as calls.
    EXPECT_EQ(host::CallCount("lstrlenA"), 3);
    EXPECT_EQ(host::CallCount("GetSystemMetrics"), 4);
    EXPECT_EQ(host::Calls()[1].result, 99);
}

TEST_F(PlatformTest, AFaultedCallDoesNoWork) {
    host::FailCall("CreateWindowExA", 1, 1);
    EXPECT_EQ(MakeWindow(), nullptr);  // a handle call's fault is null, whatever the result
    // A faulted window creation delivers no messages at all.
    EXPECT_TRUE(host_test::received.empty());
    EXPECT_EQ(host::MainWindow(), nullptr);

    IDirectDraw* device = nullptr;
    host::FailCall("DirectDrawCreate", 1, DDERR_GENERIC);
    EXPECT_EQ(DirectDrawCreate(nullptr, &device, nullptr), DDERR_GENERIC);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(host::LiveObjects(), 0);
    ASSERT_EQ(DirectDrawCreate(nullptr, &device, nullptr), DD_OK);
    host::FailCall("IDirectDraw::Release", 1, 5);
    // The faulted Release returns the injected 5 and leaves the reference count at 1.
    EXPECT_EQ(device->Release(), 5u);
    EXPECT_EQ(host::RefCount(device), 1);
    EXPECT_EQ(host::Calls().back().detail, "(injected fault)");
}

TEST_F(PlatformTest, MethodsAreLoggedWithTheirObjectAndCountedWithLoggingOff) {
    IDirectDraw* device = nullptr;
    DirectDrawCreate(nullptr, &device, nullptr);
    device->AddRef();
    // With logging off, calls are still counted but not recorded, so only the first two calls
    // appear in the log.
    host::SetLogging(false);
    device->Release();
    device->Release();
    host::SetLogging(true);
    ASSERT_EQ(host::Calls().size(), 2u);
    EXPECT_EQ(host::Calls()[0].name, "DirectDrawCreate");
    EXPECT_EQ(host::Calls()[0].object, "");
    EXPECT_EQ(host::Calls()[1].name, "IDirectDraw::AddRef");
    EXPECT_EQ(host::Calls()[1].object, "device");
    EXPECT_EQ(host::Calls()[1].result, 2);
    EXPECT_EQ(host::CallCount("IDirectDraw::Release"), 2);
    EXPECT_FALSE(host::IsAlive(device));
    host::ClearCalls();
    EXPECT_TRUE(host::Calls().empty());
    // ClearCalls empties the log, but the per-name counts survive it.
    EXPECT_EQ(host::CallCount("DirectDrawCreate"), 1);
}

TEST_F(PlatformTest, NamesThatAreNoCallAbort) {
    // MessageBoxA and Blt are rejected as call names, and WndProc is known but cannot be made to
    // fail.
    EXPECT_DEATH(host::FailCall("MessageBoxA", 1, 0), "not a call");
    EXPECT_DEATH(host::CallCount("Blt"), "not a call");
    EXPECT_DEATH(host::FailCall("WndProc", 1, 0), "cannot fail");
}

TEST_F(PlatformTest, TheCommandLineIsTheProcesssOneCopyUntilReset) {
    EXPECT_STREQ(GetCommandLineA(), "C:\\Windows\\System32\\mizuvane.scr");
    host::SetCommandLine("\"C:\\x\\mizuvane.scr\"/p");
    LPSTR line = GetCommandLineA();
    EXPECT_STREQ(line, "\"C:\\x\\mizuvane.scr\"/p");
    // Each call returns the same buffer, not a new copy.
    EXPECT_EQ(GetCommandLineA(), line);
    EXPECT_EQ(host::CallCount("GetCommandLineA"), 3);
    EXPECT_EQ(host::Calls().back().name, "GetCommandLineA");
    // Arming a fault on the fourth use makes that use abort, since this call cannot fail.
    host::FailCall("GetCommandLineA", 4, 0);
    EXPECT_DEATH(GetCommandLineA(), "cannot fail");
    host::Reset();
    EXPECT_STREQ(GetCommandLineA(), "C:\\Windows\\System32\\mizuvane.scr");
}

TEST_F(PlatformTest, ResetForgetsTheRunButNotItsObjects) {
    HWND window = MakeWindow();
    IDirectDraw* device = nullptr;
    DirectDrawCreate(nullptr, &device, nullptr);
    host::FailCall("lstrlenA", 1, 7);
    host::SetScreenSize(1280, 1024);
    ShowCursor(FALSE);
    host::Reset();
    EXPECT_FALSE(host::WindowExists(window));
    EXPECT_EQ(host::MainWindow(), nullptr);
    EXPECT_EQ(host::LiveObjects(), 0);
    EXPECT_EQ(host::CursorCount(), 0);
    EXPECT_EQ(host::Now(), 0u);
    EXPECT_EQ(lstrlenA("ab"), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    // Reset also empties the log, so only the two calls made after it remain.
    EXPECT_TRUE(host::Calls().size() == 2u);
    // The device made before Reset is dead, so touching it aborts.
    EXPECT_DEATH(device->AddRef(), "use after release");
}

}  // namespace
