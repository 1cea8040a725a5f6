#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The page image files a local vision model gets with its request, in "Dossio Model Input" inside
// the private per-user temporary folder. The pictures are the user's documents, so none stays:
// each is removed when its extraction ends, and the application removes the leftovers of earlier
// runs (a process that ended mid-extraction) at start, when it is the user's only running Dossio
// (the folder is shared by all of the user's processes). Stateless and safe on any thread; each
// document writes a file of its own.
class DocumentImageRenderer final
{
public:
    static QString modelInputFolderName();

    // The image a model gets for the file: the document reader's `firstPagePNG` (a PDF's first page
    // or an image file's picture, already within the model's image box), written as a new PNG named
    // by a fresh upper-case UUID. The document itself is never handed on: nothing without a page
    // image from the reader, or when the file cannot be written.
    std::optional<QString> modelInputImage(const QByteArray &firstPagePNG) const;

    // Removes a file made by modelInputImage (never the document itself).
    static void removeModelInputImage(const QString &filePath, const QString &imagePath);

    // Removes every page image of ours ("<UUID>.png") from the folder; the count removed.
    static int removeLeftoverImages();
};
