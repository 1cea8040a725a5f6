#pragma once

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

// What a file is for the previews, told by a reader from its content whatever its name says.
enum class PreviewKind : unsigned char { pdf, image };

// What the window's previews ask a reader about one file. The reader first tells by the file's
// content what it is, then answers what was asked of that (PreviewAnswer).
struct PreviewRequest
{
    enum class Kind : unsigned char {
        // The picture of an image. A PDF is told as one and not opened: the window opens a PDF only
        // once its document has been read.
        picture,
        // A PDF's layout (the size of each page), or the picture of an image.
        layout,
        // One page of a PDF as a picture `pixelWidth` pixels wide.
        page,
    };

    Kind kind = Kind::picture;
    // Only for a page: which one (from 0) and the width of its picture in pixels.
    int page = 0;
    int pixelWidth = 0;

    static PreviewRequest picture() { return {Kind::picture, 0, 0}; }
    static PreviewRequest layout() { return {Kind::layout, 0, 0}; }
    static PreviewRequest pageAt(int page, int pixelWidth) { return {Kind::page, page, pixelWidth}; }

    bool operator==(const PreviewRequest &) const = default;
};

// A reader's answer to a PreviewRequest: what the file turned out to be and what was asked of it.
// - A PDF: its page sizes (in points, at least one) for a layout, the page's picture for a page,
//   neither when only a picture was asked for (the PDF was not opened).
// - An image: its picture.
// - Nothing (no kind): the file could not be read; `message` says why, in the words the document
//   list uses ("This document is damaged or incomplete." ...).
// Pictures are at most DocumentReading::previewMaximumSide pixels on their long side, upright, in
// Format_RGB32, or Format_ARGB32_Premultiplied when they have transparency.
struct PreviewAnswer
{
    std::optional<PreviewKind> kind;
    QList<QSizeF> pageSizes;
    QImage picture;
    // The reader's failure text; empty on success.
    QString message;

    bool isPDF() const { return kind == PreviewKind::pdf; }
    bool isImage() const { return kind == PreviewKind::image; }

    static PreviewAnswer failure(QString message)
    {
        PreviewAnswer answer;
        answer.message = std::move(message);
        return answer;
    }
};
