#pragma once

#include "Documents/PDFRenameItem.h"

#include <QFrame>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// The small form that a thumbs-down opens: a comment and, when sharing is possible, "Share PDF with
// developer". "Submit" (also Return; Shift+Return starts a new line) sends it once: the form turns
// into "Sending..." at once, so no second submission can start, and then into "Thank you!" with
// the upload's error text when there was one; 1.2 s later the popover closes itself. There is no
// way back to the form and no cancel button; clicking outside closes it at any time, and a
// submission still running then goes on in the store and only its answer is dropped.
//
// A Qt::Popup frame shown below the button it belongs to (showBelow), deleted when it closes.
// Main thread only.
class FilenameFeedbackPopover final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilenameFeedbackPopover)

public:
    // Sends the comment (as typed) and whether to share the PDF; calls `done` once, later, on the
    // main thread (or never, when the sender is gone).
    using Submit = std::function<void(const QString &comment, bool sharePDF,
                                      std::function<void(FeedbackSubmissionResult)> done)>;

    enum class SubmissionState { sent, editing, sending };

    static constexpr std::chrono::milliseconds dismissDelay{1200};

    FilenameFeedbackPopover(bool isUploadEnabled, bool canUploadPDF, Submit onSubmit,
                            QWidget *parent = nullptr);
    ~FilenameFeedbackPopover() override;

    // Shows the popover under `anchor`, centred on it and kept on its screen.
    void showBelow(QWidget *anchor);

    SubmissionState submissionState() const { return m_state; }
    // The message of the sent face: the upload's error, when there was one.
    const std::optional<QString> &sentMessage() const { return m_sentMessage; }

    // The help text of the share checkbox for the two settings.
    static QString shareHelpText(bool isUploadEnabled, bool canUploadPDF);

    QPlainTextEdit *commentField() const { return m_comment; }
    QCheckBox *shareCheckBox() const { return m_share; }
    QPushButton *submitButton() const { return m_submit; }
    QLabel *sentMessageLabel() const { return m_message; }

    void submit();

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showSent(const std::optional<QString> &message);

    const bool m_isUploadEnabled;
    const bool m_canUploadPDF;
    Submit m_onSubmit;
    SubmissionState m_state = SubmissionState::editing;
    std::optional<QString> m_sentMessage;

    QStackedWidget *m_faces;
    QPlainTextEdit *m_comment;
    QCheckBox *m_share;
    QPushButton *m_submit;
    QWidget *m_sendingFace;
    QWidget *m_sentFace;
    QLabel *m_message;
};
