#pragma once

// What the window's PDF preview asks a reader for (see PDFPreviewReading.h): the layout of the
// document (its page sizes) or one page as a picture of a given width.
struct PDFPreviewRequest
{
    enum class Kind : unsigned char { none, layout, page };

    Kind kind = Kind::none;
    // Only for a page: which one (from 0) and the width of its picture in pixels.
    int page = 0;
    int pixelWidth = 0;

    static PDFPreviewRequest layout() { return {Kind::layout, 0, 0}; }
    static PDFPreviewRequest pageAt(int page, int pixelWidth) { return {Kind::page, page, pixelWidth}; }

    bool operator==(const PDFPreviewRequest &) const = default;
};
