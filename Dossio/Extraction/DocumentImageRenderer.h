#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The page image a local vision model gets with its request. Stateless; safe on any thread, so two
// documents may render at the same time (each writes a file of its own).
class DocumentImageRenderer final
{
public:
    // "Dossio Model Input", inside the private per-user temporary folder.
    static QString modelInputFolderName();

    // An image file is sent as it is (its own path, not copied). A PDF's first page is rendered and
    // written as a new PNG named by a fresh upper-case UUID into the model input folder, where it
    // stays. Nothing when the page cannot be rendered or the file cannot be written.
    std::optional<QString> renderModelInputImage(const QString &filePath) const;

    // The first page at twice its size in points (cut to whole pixels), on opaque white. Nothing for
    // an unreadable PDF, a document without pages, a page without a positive finite size, or a
    // bitmap above 256 MiB (a hostile page size must not exhaust memory).
    std::optional<QImage> renderFirstPDFPage(const QString &filePath) const;
};
