#include "splash.h"
#include "splashimages.h"
#include "splashpictures.h"
#include "splashsize.h"
#include "vendorsplash.h"

#include <cstdlib>
#include <cstring>

namespace {

lasting<gdipptr<Gdiplus::Image>> backgroundslot;
lasting<gdipptr<GIFImage>> animationslot;
const wchar_t ownmessage[] = L"\u6b63\u5728\u68c0\u67e5\u7535\u8111\u73af\u5883...";

} // namespace

const wchar_t* splashmessage = ownmessage;
int splashmessagelength = int(sizeof ownmessage / sizeof ownmessage[0]) - 1;

gdipptr<Gdiplus::Image>& splashbackground = backgroundslot.get();
gdipptr<GIFImage>& splashanimation = animationslot.get();

IStream* streamonbytes(const void* bytes, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    if (!block) return nullptr;
    void* data = GlobalLock(block);
    if (!data) return nullptr;
    memcpy(data, bytes, size);
    IStream* stream = nullptr;
    // FALSE: the block outlives the stream, as the image may read it at any time.
    if (CreateStreamOnHGlobal(block, FALSE, &stream) != S_OK) return nullptr;
    return stream;
}

namespace {

void stopatexit() { stopsplashanimation(); }

// A resource of the vendor's splash in the program's own file; null when
// there is none or it is empty or larger than limit.
const unsigned char* vendorresource(uint32_t id, size_t limit, size_t& size)
{
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(SPLASH_RESOURCE_TYPE));
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    size = found ? SizeofResource(nullptr, found) : 0;
    return data && size > 0 && size <= limit ? static_cast<const unsigned char*>(data) : nullptr;
}

// The vendor's picture when the package carries one GDI+ reads at the
// panel's size; else the program's own.
gdipptr<Gdiplus::Image> backgroundpicture()
{
    size_t size = 0;
    uint32_t width = 0, height = 0;
    const unsigned char* vendor = vendorresource(SPLASH_PICTURE_ID, SPLASH_PICTURE_MAX_BYTES, size);
    if (vendor && pngsize(vendor, size, width, height) && width == SPLASH_WIDTH && height == SPLASH_HEIGHT) {
        IStream* stream = streamonbytes(vendor, size);
        auto picture = stream ? gdipmake<Gdiplus::Image>(stream, FALSE) : nullptr;
        if (picture && picture->GetLastStatus() == Gdiplus::Ok && picture->GetWidth() == UINT(SPLASH_WIDTH) &&
            picture->GetHeight() == UINT(SPLASH_HEIGHT))
            return picture;
    }
    IStream* stream = streamonbytes(splashbackgroundpng, sizeof splashbackgroundpng);
    return stream ? gdipmake<Gdiplus::Image>(stream, FALSE) : nullptr;
}

} // namespace

void loadsplashimages()
{
    size_t size = 0;
    const unsigned char* text = vendorresource(SPLASH_TEXT_ID, 2 * SPLASH_TEXT_MAX_UNITS, size);
    if (text && size % 2 == 0) {
        // Resource data lie aligned in the mapped file: read in place.
        splashmessage = reinterpret_cast<const wchar_t*>(text);
        splashmessagelength = int(size / 2);
    }
    splashbackground = backgroundpicture();
    if (IStream* stream = streamonbytes(splashanimationgif, sizeof splashanimationgif))
        splashanimation = gdipmake<GIFImage>(stream, FALSE);
    // A process that ends through exit() must not leave the strip inside a
    // GDI+ call while the runtime and GDI+ are torn down.
    if (splashanimation) atexit(stopatexit);
}
