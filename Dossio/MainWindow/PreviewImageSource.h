#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class DocumentReader;
class QObject;

// Where the image preview's pixels come from. The formats the application decodes itself (PNG,
// JPEG, GIF, BMP, TIFF, WebP, told by the file's bytes, never its name) are decoded here at once,
// each only by its own decoder; HEIC/HEIF photos only in a document reader process, asked off the
// main thread; drawings (SVG) and every other format are not decoded at all and show nothing.
// Main thread only.
class PreviewImageSource final
{
public:
    // Calls `done` once with the upright image (null when there is none): before returning when
    // the image is decoded here, later on the main thread when `reader` decodes it, and never when
    // `context` is destroyed first. Without a reader HEIC/HEIF photos show nothing.
    static void load(const std::shared_ptr<const DocumentReader> &reader, const QString &path,
                     QObject *context, std::function<void(const QImage &)> done);
};
