// GDI+'s flat functions, defined here as calls through one table filled at
// run time instead of imported from gdiplus.dll.
//
// GDI+ is not one of the DLLs Windows always loads from its own directory: a
// static import would let a gdiplus.dll placed beside a package be loaded
// before main runs. The library is loaded by the first GdiplusStartup, after
// main has limited the DLL search to the system directory (the manifest
// binds it to the system's side-by-side copy). The table it fills is the
// program's own data, written by the program: no import or delay-load table
// the loader maps read-only is written at run time.
//
// GDI+'s wrapper classes call these by the names the headers declare; a
// definition that differs from the declaration does not compile. A GDI+
// function the program starts to use is one more row below; the link names
// a missing one.
#include "systemfunction.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

// X(name, (parameters), (arguments)), each returning GpStatus.
#define GDIPLUS_STATUS_FUNCTIONS(X)                                                                                    \
    X(GdipCloneBrush, (GpBrush * brush, GpBrush * *clone), (brush, clone))                                             \
    X(GdipCloneImage, (GpImage * image, GpImage * *clone), (image, clone))                                             \
    X(GdipCreateFont, (const GpFontFamily* family, REAL size, INT style, Unit unit, GpFont** font),                    \
      (family, size, style, unit, font))                                                                               \
    X(GdipCreateFontFamilyFromName, (const WCHAR* name, GpFontCollection* collection, GpFontFamily** family),          \
      (name, collection, family))                                                                                      \
    X(GdipCreateFromHDC, (HDC dc, GpGraphics * *graphics), (dc, graphics))                                             \
    X(GdipCreateImageAttributes, (GpImageAttributes * *attributes), (attributes))                                      \
    X(GdipCreateSolidFill, (ARGB colour, GpSolidFill * *brush), (colour, brush))                                       \
    X(GdipCreateStringFormat, (INT flags, LANGID language, GpStringFormat * *format), (flags, language, format))       \
    X(GdipDeleteBrush, (GpBrush * brush), (brush))                                                                     \
    X(GdipDeleteFont, (GpFont * font), (font))                                                                         \
    X(GdipDeleteFontFamily, (GpFontFamily * family), (family))                                                         \
    X(GdipDeleteGraphics, (GpGraphics * graphics), (graphics))                                                         \
    X(GdipDeleteStringFormat, (GpStringFormat * format), (format))                                                     \
    X(GdipDisposeImage, (GpImage * image), (image))                                                                    \
    X(GdipDisposeImageAttributes, (GpImageAttributes * attributes), (attributes))                                      \
    X(GdipDrawImageRectI, (GpGraphics * graphics, GpImage * image, INT x, INT y, INT width, INT height),               \
      (graphics, image, x, y, width, height))                                                                          \
    X(GdipDrawImageRectRectI,                                                                                          \
      (GpGraphics * graphics, GpImage * image, INT x, INT y, INT width, INT height, INT sx, INT sy, INT swidth,        \
       INT sheight, GpUnit unit, const GpImageAttributes* attributes, DrawImageAbort abort, VOID* data),               \
      (graphics, image, x, y, width, height, sx, sy, swidth, sheight, unit, attributes, abort, data))                  \
    X(GdipDrawString,                                                                                                  \
      (GpGraphics * graphics, const WCHAR* text, INT length, const GpFont* font, const RectF* layout,                  \
       const GpStringFormat* format, const GpBrush* brush),                                                            \
      (graphics, text, length, font, layout, format, brush))                                                           \
    X(GdipGetFamilyName, (const GpFontFamily* family, WCHAR name[LF_FACESIZE], LANGID language),                       \
      (family, name, language))                                                                                        \
    X(GdipGetGenericFontFamilySansSerif, (GpFontFamily * *family), (family))                                           \
    X(GdipGetImageHeight, (GpImage * image, UINT * height), (image, height))                                           \
    X(GdipGetImagePixelFormat, (GpImage * image, PixelFormat * format), (image, format))                               \
    X(GdipGetImageWidth, (GpImage * image, UINT * width), (image, width))                                              \
    X(GdipGetPropertyItem, (GpImage * image, PROPID id, UINT size, PropertyItem * item), (image, id, size, item))      \
    X(GdipGetPropertyItemSize, (GpImage * image, PROPID id, UINT * size), (image, id, size))                           \
    X(GdipImageGetFrameCount, (GpImage * image, const GUID* dimension, UINT* count), (image, dimension, count))        \
    X(GdipImageGetFrameDimensionsCount, (GpImage * image, UINT * count), (image, count))                               \
    X(GdipImageGetFrameDimensionsList, (GpImage * image, GUID * dimensions, UINT count), (image, dimensions, count))   \
    X(GdipImageSelectActiveFrame, (GpImage * image, const GUID* dimension, UINT index), (image, dimension, index))     \
    X(GdipLoadImageFromStream, (IStream * stream, GpImage * *image), (stream, image))                                  \
    X(GdipLoadImageFromStreamICM, (IStream * stream, GpImage * *image), (stream, image))                               \
    X(GdipSetClipRectI, (GpGraphics * graphics, INT x, INT y, INT width, INT height, CombineMode mode),                \
      (graphics, x, y, width, height, mode))                                                                           \
    X(GdipSetImageAttributesColorMatrix,                                                                               \
      (GpImageAttributes * attributes, ColorAdjustType type, BOOL enable, const ColorMatrix* matrix,                   \
       const ColorMatrix* grey, ColorMatrixFlags flags),                                                               \
      (attributes, type, enable, matrix, grey, flags))                                                                 \
    X(GdipSetStringFormatAlign, (GpStringFormat * format, StringAlignment alignment), (format, alignment))

#define GDIPLUS_SLOT(name, parameters, arguments) SLOT_##name,
#define GDIPLUS_NAME(name, parameters, arguments) #name,

namespace {

enum gdiplusslot {
    SLOT_GdiplusStartup,
    SLOT_GdiplusShutdown,
    SLOT_GdipAlloc,
    SLOT_GdipFree,
    GDIPLUS_STATUS_FUNCTIONS(GDIPLUS_SLOT) SLOT_COUNT
};

const char* const gdiplusnames[SLOT_COUNT] = {"GdiplusStartup", "GdiplusShutdown", "GdipAlloc", "GdipFree",
                                              GDIPLUS_STATUS_FUNCTIONS(GDIPLUS_NAME)};

// Filled once by the first GdiplusStartup, before any other thread draws
// (GDI+ must be started before it is used anyway), and never changed after:
// the threads created later read it without a lock. A missing function stays
// null and its calls fail as calls before startup do.
winapifunction<void()>::pointer gdipluscalls[SLOT_COUNT];

// Loads GDI+ and fills the table; false when the library cannot be loaded.
bool loadgdiplus()
{
    static HMODULE library = nullptr;
    if (library) return true;
    library = LoadLibraryW(L"gdiplus.dll");
    if (!library) return false;
    for (int i = 0; i < SLOT_COUNT; ++i) gdipluscalls[i] = libraryfunction<void()>(library, gdiplusnames[i]);
    return true;
}

// The table's entry for slot as a function of Signature (the plain
// signature the header declares), or null.
template <typename Signature>
typename winapifunction<Signature>::pointer gdipluscall(gdiplusslot slot)
{
    return reinterpret_cast<typename winapifunction<Signature>::pointer>(gdipluscalls[slot]);
}

} // namespace

namespace Gdiplus {
extern "C" {

Status WINGDIPAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (!loadgdiplus()) return FileNotFound;
    auto start =
        gdipluscall<Status(ULONG_PTR*, const GdiplusStartupInput*, GdiplusStartupOutput*)>(SLOT_GdiplusStartup);
    return start ? start(token, input, output) : GdiplusNotInitialized;
}

VOID WINGDIPAPI GdiplusShutdown(ULONG_PTR token)
{
    if (auto shutdown = gdipluscall<VOID(ULONG_PTR)>(SLOT_GdiplusShutdown)) shutdown(token);
}

} // extern "C"

namespace DllExports {
extern "C" {

VOID* WINGDIPAPI GdipAlloc(size_t size)
{
    auto allocate = gdipluscall<VOID*(size_t)>(SLOT_GdipAlloc);
    return allocate ? allocate(size) : nullptr;
}

VOID WINGDIPAPI GdipFree(VOID* block)
{
    if (auto release = gdipluscall<VOID(VOID*)>(SLOT_GdipFree)) release(block);
}

#define GDIPLUS_DEFINE(name, parameters, arguments)                                                                    \
    GpStatus WINGDIPAPI name parameters                                                                                \
    {                                                                                                                  \
        auto call = gdipluscall<GpStatus parameters>(SLOT_##name);                                                     \
        return call ? call arguments : GdiplusNotInitialized;                                                          \
    }
GDIPLUS_STATUS_FUNCTIONS(GDIPLUS_DEFINE)

} // extern "C"
} // namespace DllExports
} // namespace Gdiplus
