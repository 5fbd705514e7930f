/*
 * Works the simulated DirectDraw through DisplayTest's device, primary, back buffer, sprite
 * surface and clipper. It covers keyed and clipped blits, colour fills, flipping, lost surfaces
 * and Restore, and Lock. It also covers reference counts with attachments, the releases that take
 * dependent objects with them, misuse that aborts, and the single display mode. The Fill, Put and
 * SetClip helpers act on those fixture surfaces.
 */
#include "fixture.h"

namespace {

using host_test::DisplayTest;

// The sprite surface gets a 2 x 2 cell at (10, 10): 7 8 / 1 9, where 1 is the colour key.
class BlitTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_EQ(Fill(sprite, 1), DD_OK);
        Put(sprite, 10, 10, 7);
        Put(sprite, 11, 10, 8);
        Put(sprite, 11, 11, 9);
        // The back buffer is filled with 0 so PaintedPixels counts only what a blit writes; the
        // log is cleared so a case's own calls start at index 0.
        ASSERT_EQ(Fill(back, 0), DD_OK);
        host::ClearCalls();
    }
    // Source and destination must both be 2 x 2, because a size change aborts.
    HRESULT Dot(RECT dest) {
        RECT source{10, 10, 12, 12};
        return back->Blt(&dest, sprite, &source, DDBLT_KEYSRC, nullptr);
    }
    int PaintedPixels() {
        int painted = 0;
        // Scans the whole 800 x 600 back buffer and counts every nonzero pixel.
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) painted += At(back, x, y) != 0 ? 1 : 0;
        }
        return painted;
    }
};

TEST_F(BlitTest, KeyedBlitSkipsTheKeyColour) {
    Fill(back, 5);
    ASSERT_EQ(Dot(RECT{100, 200, 102, 202}), DD_OK);
    EXPECT_EQ(At(back, 100, 200), 7);
    EXPECT_EQ(At(back, 101, 200), 8);
    EXPECT_EQ(At(back, 100, 201), 5);  // the key pixel left the destination alone
    EXPECT_EQ(At(back, 101, 201), 9);
    // The log holds the Fill and then the Blt.
    ASSERT_EQ(host::Calls().size(), 2u);
    EXPECT_EQ(host::Calls()[1].object, "backbuffer");
    EXPECT_EQ(host::Calls()[1].detail,
              "dst=(100,200)-(102,202) src=sprite(10,10)-(12,12) flags=0x8000");
}

TEST_F(BlitTest, TheClipperCutsDestinationAndSourceAlike) {
    const struct {
        RECT dest;
        std::vector<std::pair<POINT, std::uint8_t>> expected;
    } cases[] = {
        {{-1, -1, 1, 1}, {{{0, 0}, 9}}},            // only the source's bottom-right pixel
        {{799, 599, 801, 601}, {{{799, 599}, 7}}},  // only its top-left pixel
        {{799, 10, 801, 12}, {{{799, 10}, 7}, {{799, 11}, 0}}},
        {{-5, -5, -3, -3}, {}},  // wholly outside: nothing, and no error
        {{800, 0, 802, 2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest.left);
        Fill(back, 0);
        EXPECT_EQ(Dot(c.dest), DD_OK);
        int expectedPainted = 0;
        for (const auto& [point, value] : c.expected) {
            EXPECT_EQ(At(back, point.x, point.y), value);
            expectedPainted += value != 0 ? 1 : 0;
        }
        EXPECT_EQ(PaintedPixels(), expectedPainted);
    }
}

TEST_F(BlitTest, ASmallerClipListCutsMore) {
    // A one-pixel clip list leaves only (100, 100), which takes the source's top-left pixel, 7.
    SetClip(RECT{100, 100, 101, 101});
    EXPECT_EQ(Dot(RECT{100, 100, 102, 102}), DD_OK);
    EXPECT_EQ(At(back, 100, 100), 7);
    EXPECT_EQ(PaintedPixels(), 1);
}

TEST_F(BlitTest, WithoutAClipperARectangleOutsideTheSurfaceIsRefused) {
    ASSERT_EQ(back->SetClipper(nullptr), DD_OK);
    EXPECT_EQ(Dot(RECT{-1, 0, 1, 2}), DDERR_INVALIDRECT);
    EXPECT_EQ(Dot(RECT{799, 0, 801, 2}), DDERR_INVALIDRECT);
    EXPECT_EQ(PaintedPixels(), 0);
    EXPECT_EQ(Dot(RECT{798, 598, 800, 600}), DD_OK);
    // The in-bounds corner paints 3 pixels, because the key pixel is skipped.
    EXPECT_EQ(PaintedPixels(), 3);
}

TEST_F(BlitTest, ABadSourceIsRefused) {
    RECT dest{0, 0, 2, 2};
    // The source's right edge of 801 runs past the sprite's 800 columns.
    RECT source{799, 0, 801, 2};
    EXPECT_EQ(back->Blt(&dest, sprite, &source, DDBLT_KEYSRC, nullptr), DDERR_INVALIDRECT);
    source = RECT{10, 10, 12, 12};
    // Clearing the source key makes a DDBLT_KEYSRC blit invalid rather than unkeyed.
    ASSERT_EQ(sprite->SetColorKey(DDCKEY_SRCBLT, nullptr), DD_OK);
    EXPECT_EQ(back->Blt(&dest, sprite, &source, DDBLT_KEYSRC, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(PaintedPixels(), 0);
}

TEST_F(BlitTest, ColourFillCoversTheRectangleOrTheWholeSurface) {
    RECT part{10, 20, 30, 25};
    ASSERT_EQ(Fill(back, 42, &part), DD_OK);
    EXPECT_EQ(At(back, 10, 20), 42);
    EXPECT_EQ(At(back, 29, 24), 42);
    EXPECT_EQ(At(back, 30, 24), 0);
    // Right and bottom edges are exclusive, so the rectangle covers 20 x 5 = 100 pixels.
    EXPECT_EQ(PaintedPixels(), 20 * 5);
    ASSERT_EQ(Fill(back, 3), DD_OK);
    EXPECT_EQ(At(back, 0, 0), 3);
    EXPECT_EQ(At(back, 799, 599), 3);
    EXPECT_EQ(host::Calls().back().detail, "dst=null src=null flags=0x1000400 fill=3");
}

TEST_F(BlitTest, StretchingIsNotModelled) {
    RECT dest{0, 0, 4, 4};
    RECT source{10, 10, 12, 12};
    EXPECT_DEATH(back->Blt(&dest, sprite, &source, DDBLT_KEYSRC, nullptr), "stretching");
}

TEST_F(DisplayTest, FlipSwapsFrontAndBack) {
    Fill(primary, 11);
    Fill(back, 22);
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(host::FrontBuffer()[0], 22);
    // Index 799 * 600 lies inside the swapped buffer, which now holds the old front's 11.
    EXPECT_EQ(host::BackBuffer()[799 * 600], 11);
    EXPECT_EQ(At(back, 5, 5), 11);  // the back buffer's pointer names the old front
    EXPECT_EQ(At(primary, 5, 5), 22);
    EXPECT_EQ(host::Presents(), 1);
    // Only the primary flips; a refused flip is not counted as a present.
    EXPECT_EQ(back->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
    EXPECT_EQ(host::Presents(), 1);
}

TEST_F(DisplayTest, LostSurfacesRefuseWorkUntilRestored) {
    Fill(back, 4);
    host::LoseSurfaces();
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    HDC dc = nullptr;
    RECT dest{0, 0, 2, 2};
    RECT source{0, 0, 2, 2};
    EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
    EXPECT_EQ(Fill(back, 0), DDERR_SURFACELOST);
    EXPECT_EQ(sprite->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(sprite->GetDC(&dc), DDERR_SURFACELOST);
    EXPECT_EQ(dc, nullptr);

    // The primary brings its back buffer back with it; the memory comes back, its contents not.
    ASSERT_EQ(primary->Restore(), DD_OK);
    EXPECT_EQ(back->IsLost(), DD_OK);
    EXPECT_EQ(At(back, 0, 0), host::GarbagePixel(0, 0));
    EXPECT_EQ(At(back, 7, 3), host::GarbagePixel(7, 3));
    // A blit fails while either surface is still lost.
    EXPECT_EQ(back->Blt(&dest, sprite, &source, DDBLT_KEYSRC, nullptr), DDERR_SURFACELOST);
    // The blit succeeds only once the sprite is restored too.
    ASSERT_EQ(sprite->Restore(), DD_OK);
    EXPECT_EQ(back->Blt(&dest, sprite, &source, DDBLT_KEYSRC, nullptr), DD_OK);
    EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
}

TEST_F(DisplayTest, LockDescribesTheSurface) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(sprite->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // The sprite is 800 x 220 at 8 bits per pixel with no row padding, so its pitch equals its
    // width.
    EXPECT_EQ(desc.dwWidth, 800u);
    EXPECT_EQ(desc.dwHeight, 220u);
    EXPECT_EQ(desc.lPitch, 800);
    EXPECT_EQ(desc.lpSurface, host::Pixels(sprite));
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 8u);
    EXPECT_EQ(sprite->Unlock(nullptr), DD_OK);
    EXPECT_EQ(sprite->Unlock(nullptr), DDERR_NOTLOCKED);
    // A desc whose dwSize is not sizeof(DDSURFACEDESC) is refused.
    desc.dwSize = 100;
    EXPECT_EQ(sprite->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DisplayTest, AttachmentsAndFetchesCountReferences) {
    EXPECT_EQ(host::RefCount(primary), 1);
    EXPECT_EQ(host::RefCount(back), 1);  // the fetch in setup
    EXPECT_EQ(host::RefCount(clipper), 2);
    PALETTEENTRY entries[256] = {};
    IDirectDrawPalette* first = nullptr;
    IDirectDrawPalette* second = nullptr;
    ASSERT_EQ(device->CreatePalette(DDPCAPS_8BIT, entries, &first, nullptr), DD_OK);
    ASSERT_EQ(device->CreatePalette(DDPCAPS_8BIT, entries, &second, nullptr), DD_OK);
    ASSERT_EQ(primary->SetPalette(first), DD_OK);
    EXPECT_EQ(host::RefCount(first), 2);
    // Setting the attached palette again adds no reference; GetPalette adds one, and replacing a
    // palette releases the old one.
    ASSERT_EQ(primary->SetPalette(first), DD_OK);  // the same one again: no change
    EXPECT_EQ(host::RefCount(first), 2);
    IDirectDrawPalette* fetched = nullptr;
    ASSERT_EQ(primary->GetPalette(&fetched), DD_OK);
    EXPECT_EQ(fetched, first);
    EXPECT_EQ(host::RefCount(first), 3);
    EXPECT_EQ(fetched->Release(), 2u);
    ASSERT_EQ(primary->SetPalette(second), DD_OK);  // releases the one it replaces
    EXPECT_EQ(host::RefCount(first), 1);
    EXPECT_EQ(host::RefCount(second), 2);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_FALSE(host::IsAlive(first));
    EXPECT_EQ(host::Calls().back().name, "IDirectDrawPalette::Release");
    EXPECT_EQ(host::Calls().back().object, "palette");
    EXPECT_EQ(host::Calls().back().detail, "count=0");
}

TEST_F(DisplayTest, ReleasingThePrimaryTakesItsBackBufferAndAttachments) {
    PALETTEENTRY entries[256] = {};
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(device->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);
    primary->SetPalette(palette);
    palette->Release();
    // The primary's last release destroys its back buffer and drops its palette and clipper
    // attachments; the palette dies with it, while the clipper keeps one reference.
    EXPECT_EQ(primary->Release(), 0u);
    EXPECT_FALSE(host::IsAlive(back));
    EXPECT_FALSE(host::IsAlive(palette));  // its last reference was the attachment
    EXPECT_EQ(host::RefCount(clipper), 1);
    EXPECT_EQ(host::FrontBuffer(), nullptr);
}

TEST_F(DisplayTest, ReleasingTheDeviceDestroysEverythingMadeFromIt) {
    // Five live objects: the device, the primary, the back buffer, the sprite and the clipper.
    EXPECT_EQ(host::LiveObjects(), 5);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(host::LiveObjects(), 0);
    for (const void* object :
         {static_cast<const void*>(primary), static_cast<const void*>(back),
          static_cast<const void*>(sprite), static_cast<const void*>(clipper)}) {
        EXPECT_FALSE(host::IsAlive(object));
    }
    // Releasing the device also returns the screen to the desktop mode, 1024 wide at 32 bits, and
    // leaves exclusive mode.
    const host::DisplayMode mode = host::Mode();
    EXPECT_EQ(mode.w, 1024);
    EXPECT_EQ(mode.bpp, 32);
    EXPECT_FALSE(mode.exclusive);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

TEST_F(DisplayTest, UseAfterReleaseAndOverReleaseAbort) {
    sprite->Release();
    EXPECT_DEATH(sprite->IsLost(), "use after release: IDirectDrawSurface::IsLost on sprite");
    RECT dest{0, 0, 2, 2};
    EXPECT_DEATH(back->Blt(&dest, sprite, &dest, DDBLT_KEYSRC, nullptr),
                 "use after release: sprite passed to IDirectDrawSurface::Blt");
    // The back buffer drops to count 0 but stays alive while the primary's chain holds it; a
    // further release aborts.
    back->Release();  // the chain still holds it, at count 0
    EXPECT_TRUE(host::IsAlive(back));
    EXPECT_DEATH(back->Release(), "over-release");
    device->Release();
    // The clipper died with the device, so AddRef on it aborts.
    EXPECT_DEATH(clipper->AddRef(), "use after release");
}

TEST_F(DisplayTest, ThePlatformModelsOneDisplayMode) {
    IDirectDraw* other = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DD_OK);
    // While the first device holds exclusive mode, a second device can neither change the mode nor
    // take exclusive mode.
    EXPECT_EQ(other->SetDisplayMode(800, 600, 8), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(other->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
              DDERR_EXCLUSIVEMODEALREADYSET);
    device->Release();
    ASSERT_EQ(other->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    // Only 800 x 600 at 8 bits is accepted, and the screen metrics follow it.
    EXPECT_EQ(other->SetDisplayMode(640, 480, 8), DDERR_INVALIDMODE);
    EXPECT_EQ(other->SetDisplayMode(800, 600, 8), DD_OK);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    DDSURFACEDESC desc{};
    desc.dwSize = 100;
    IDirectDrawSurface* surface = nullptr;
    // A wrong dwSize is refused; a primary without a back-buffer chain aborts as not modelled.
    EXPECT_EQ(other->CreateSurface(&desc, &surface, nullptr), DDERR_INVALIDPARAMS);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    EXPECT_DEATH(other->CreateSurface(&desc, &surface, nullptr), "not modelled");
}

}  // namespace
