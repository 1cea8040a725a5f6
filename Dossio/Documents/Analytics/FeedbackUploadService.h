#pragma once

#include "Documents/PDFRenameItem.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Shares a PDF for filename feedback: a presign request to the configured endpoint, then the upload
// of the file to the address the reply names. A value: it holds only the endpoint.
class FeedbackUploadService final
{
public:
    enum class UploadError { notConfigured, notPDF, fileTooLarge, missingFileSize, invalidResponse };

    // The fixed English text of each error ("Feedback uploads are not configured." ...).
    static QString errorDescription(UploadError error);

    // Files of this size or more may not be shared (decimal, not 2^30).
    static constexpr qint64 sizeLimit = 1'000'000'000;

    // The outcome of one upload: on success the reply's object key (possibly absent); on failure
    // the description people see, and which UploadError it was when it was one of those (network,
    // file system and decoding failures carry only their description).
    struct Result
    {
        bool succeeded = false;
        std::optional<QString> objectKey;
        std::optional<UploadError> error;
        QString errorDescription;
    };

    explicit FeedbackUploadService(std::optional<QUrl> endpoint = std::nullopt);

    // The endpoint formed from the configuration key "DOSSIO_FEEDBACK_UPLOAD_ENDPOINT"; no endpoint
    // when the key gives no value or the value is not an acceptable address.
    static FeedbackUploadService fromConfiguration();
    // An endpoint text as an address: an absolute URL accepted by isHttpsOrLoopbackHttp, else
    // nothing. Invoices are private: the same rule holds for every upload address a reply names, so
    // a reply cannot send the file to a local path ("file:") or over plain text to another host.
    static std::optional<QUrl> endpointFromText(const std::optional<QString> &text);

    const std::optional<QUrl> &endpoint() const { return m_endpoint; }

    // True when an endpoint is set, the file's extension is "pdf" in any case, and its size can be
    // read and is below sizeLimit. Reads the size on every call; never fails.
    bool canUploadPDF(const QString &filePath) const;

    // Presign, then upload the item's current file. Runs on the calling thread's event loop without
    // blocking it (call it on the main thread). `done` is called exactly once, later, on that thread,
    // unless `context` is destroyed first.
    void uploadPDF(const PDFRenameItem &item, QObject *context, std::function<void(Result)> done) const;

private:
    std::optional<QUrl> m_endpoint;
};
