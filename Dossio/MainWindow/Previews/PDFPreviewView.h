#pragma once

#include "Documents/PDFRenameItem.h"
#include "Extraction/DocumentPreview.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class CurrentDocument;
class PreviewImageSource;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QStackedLayout;
class WidthFittingImageScrollView;
class WidthFittingPDFView;

// The document preview: one listed document, a PDF through WidthFittingPDFView or an image through
// WidthFittingImageScrollView, with a "Processing locally" badge over it while (and only while)
// the document is being processed. Which of the two it is, the reader tells from the file's
// content, whatever its name: the pane asks first (PreviewRequest::layout, or ::picture while a
// PDF may not be opened yet) and shows the view for the answer, or the reader's reason when the
// file could not be read. One question is out at a time and only its answer counts; when the
// reading ends before the reader has answered ::picture and the answer is a PDF, the pane asks for
// the layout next, so the document shows in whatever order the two come. It follows the document's current
// path, so a renamed file is shown from its new place; the view underneath stays while the badge comes and
// goes, and the same path is never loaded twice.
//
// Updates: what the pane shows is the file, what it turned out to be and what is shown for it (the
// document or one of the messages below). Giving the same again (a change of the document's own
// fields, name or rating) is no update: the view keeps its scale and position and only the badge
// follows the state. An update with another file loads it and shows its top; an update
// that comes back to the image already loaded refits it unless the user has zoomed it (a PDF
// stays where it is until a new document or a new pane size).
//
// Untrusted files: every pixel comes from a reader process (see PreviewImageSource). A PDF is
// shown only once reading it has finished (the document has fields, in whatever state); until then
// the pane says that it has not been read yet, and for a document whose reading failed or was
// canceled, that it was not read. A picture or a page still being read when the pane moves on to
// another document is dropped. A file that no longer exists says that it is missing, also when it
// goes while on screen. While the reader has not told what the file is, nothing of the document
// before stays on screen.
//
// Placement: the preview pane of list mode (the main window's DetailView), over the window
// background, and the Quick Look window; fills the space it is given. Needs the application's
// PreviewImageSource, given when it is made, and the document to show:
// either setItem() from its owner, or follow() with the window's CurrentDocument, whose every
// change it shows while it is on screen (a hidden pane catches up when shown). Main thread only.
class PDFPreviewView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PDFPreviewView)

public:
    // How far reading a document has come; a PDF is opened only when it is `finished`.
    enum class Reading { finished, pending, notRead };
    // What the pane shows besides the document view.
    enum class Content { nothing, document, notReadYet, notRead, missing, couldNotOpen };

    // `source`: where everything shown comes from (the application's); it outlives the view.
    explicit PDFPreviewView(std::shared_ptr<PreviewImageSource> source, QWidget *parent = nullptr);
    ~PDFPreviewView() override;

    // Nothing shows only the background.
    void setItem(const std::optional<PDFRenameItem> &item);
    // Shows the document (the selected one, else the first) from now on; null stops following and
    // clears the pane.
    void follow(CurrentDocument *document);

    // The form for windows that are asked to show a path (Quick Look): always an update, so the
    // same image shown again is refitted unless zoomed, and a file that could not be read is asked
    // for again.
    void showFile(const QString &path, Reading reading, bool processing);
    void clear();
    // Drops what is still being read for the file shown (the pane is no longer on screen for it):
    // the next update asks again. What shows already stays.
    void stopLoading();

    // Quick Look shows no badge: a document being read says that it has not been read yet.
    void setShowsProcessingBadge(bool shows);

    // The views, made when first needed.
    WidthFittingPDFView *pdfView() const { return m_pdfView; }
    WidthFittingImageScrollView *imageView() const { return m_imageView; }
    const std::shared_ptr<PreviewImageSource> &imageSource() const { return m_imageSource; }
    QWidget *processingBadge() const;
    bool isShowingBadge() const;
    Content content() const;
    // The text shown instead of the document; empty while the document (or nothing) shows. For a
    // file that could not be read, the reader's reason.
    QString messageText() const;

    static Reading readingOf(const PDFRenameItem &item);
    static QString textFor(Content content);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Shown
    {
        QString path;
        // Nothing while the reader has not told yet, or could not read the file.
        std::optional<PreviewKind> kind;
        Content content = Content::nothing;
        bool operator==(const Shown &) const = default;
        // The document is to show, but the reader has not told what it is yet.
        bool waitsForReader() const { return content == Content::document && !kind; }
    };
    struct Request
    {
        QString path;
        Reading reading = Reading::notRead;
        bool processing = false;
    };
    // What the reader told of a file.
    struct Found
    {
        QString path;
        PreviewRequest::Kind asked = PreviewRequest::Kind::picture;
        std::optional<PreviewKind> kind;
        QString message;
    };
    // The question out to the reader: only its answer is taken.
    struct Asked
    {
        QString path;
        PreviewRequest::Kind kind = PreviewRequest::Kind::picture;
        bool operator==(const Asked &) const = default;
    };

    void present(const Request &request, bool isUpdate);
    Shown shownFor(const Request &request) const;
    // What is known of the file: the reader's last answer, or what a view holds of it.
    std::optional<Found> knownFor(const Request &request) const;
    // What to ask of the file for how far its reading has come: a PDF's layout only once it may be
    // opened.
    static Asked questionFor(const Request &request);
    void askWhatTheFileIs(const Request &request);
    void withdrawQuestion();
    void answered(const QString &path, PreviewRequest::Kind asked, const PreviewAnswer &answer);
    void showDocument(const Shown &shown);
    void showMessage();
    void watch(const QString &path);
    void fileChangedOnDisk();
    void pdfLoadFinished(bool succeeded);
    void showFollowedDocument();
    void placeBadge();
    WidthFittingPDFView *ensurePDFView();
    WidthFittingImageScrollView *ensureImageView();

    QStackedLayout *m_stack;
    QLabel *m_message;
    WidthFittingPDFView *m_pdfView = nullptr;
    WidthFittingImageScrollView *m_imageView = nullptr;
    std::shared_ptr<PreviewImageSource> m_imageSource;
    QFrame *m_badge;
    QFileSystemWatcher *m_watcher;
    QPointer<CurrentDocument> m_document;
    std::optional<Request> m_request;
    std::optional<Found> m_found;
    std::optional<Asked> m_asked;
    Shown m_shown;
    // The PDF of m_shown could not be opened; tried again with the next update.
    bool m_openFailed = false;
    bool m_showsBadge = true;
};
