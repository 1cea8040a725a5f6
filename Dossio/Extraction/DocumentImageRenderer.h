#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

class QPdfDocument;

// The page image a local vision model gets with its request. Its two steps run where their inputs
// are safe to touch: renderFirstPDFPage parses the document, so only the document reader calls it
// (the reader then makes the PNG it hands over, see DocumentReading::modelPagePNG);
// renderModelInputImage writes that PNG to "Dossio Model Input" inside the private per-user
// temporary folder, for the request. The pictures are the user's documents, so none stays: each
// is removed when its extraction ends, and the application removes the leftovers of earlier runs
// (a process that ended mid-extraction) at start, when it is the user's only running Dossio (the
// folder is shared by all of the user's processes). Stateless and safe on any thread; each
// document writes a file of its own.
class DocumentImageRenderer final
{
public:
    static QString modelInputFolderName();

    // The image file a model gets for a document: the document reader's `firstPagePNG` (a PDF's
    // first page or an image file's picture, already within the model's image box), written as a
    // new PNG named by a fresh upper-case UUID. The document itself is never handed on: nothing
    // without a page image from the reader, or when the file cannot be written.
    std::optional<QString> renderModelInputImage(const QByteArray &firstPagePNG) const;

    // The first page of the document at twice its size in points (cut to whole pixels, at most
    // VisionVendorExtractor::maximumImageSide on its long side) on opaque white; nothing without a
    // page, for a page without area, or when the pixels cannot be had. One rendering serves the
    // recogniser and the model. Only in the document reader.
    static std::optional<QImage> renderFirstPDFPage(QPdfDocument &document);

    // Removes a file made by renderModelInputImage (never the document itself).
    static void removeModelInputImage(const QString &filePath, const QString &imagePath);

    // Removes every page image of ours ("<UUID>.png") from the folder; the count removed.
    static int removeLeftoverImages();
};
