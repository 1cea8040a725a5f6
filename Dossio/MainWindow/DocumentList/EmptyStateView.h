#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class DocumentStore;
class QPushButton;

// One sample document kept in the resources (":/SampleInvoices/<resourceName>.pdf", else
// ":/<resourceName>.pdf").
struct SampleInvoice
{
    QString resourceName;
    QString accessibilityLabel;

    // "Scanned Document 0003", "My Scan 006", "Untitled Scan 0012", "Document 0007".
    static const QList<SampleInvoice> &defaultSamples();
};

// What the document pane shows while no document is listed: a large button inviting the user to
// drag files in or pick them, and below it "No PDF? Try these" with one button of four sample
// invoice thumbnails that adds the samples. Files dropped here reach the main window's drop target.
// Main thread.
class EmptyStateView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmptyStateView)

public:
    explicit EmptyStateView(DocumentStore *store, QWidget *parent = nullptr);

    QPushButton *openButton() const { return m_openButton; }
    QPushButton *sampleButton() const { return m_sampleButton; }

    // The first page of the sample PDF rendered for a 144 × 144 thumbnail; null when the resource
    // is missing or unreadable. Rendered anew on every call.
    static QImage loadSampleInvoiceThumbnail(const QString &resourceName);
    // Passes every sample's resource name, in order, to the store.
    void openSampleInvoices();

private:
    QPointer<DocumentStore> m_store;
    QList<SampleInvoice> m_samples;
    QPushButton *m_openButton;
    QPushButton *m_sampleButton;
};
