/*
 * Builds a popup out of three stacked faces and moves it one way only, from editing to sending to
 * sent. A click on the button and the Return key both end in submit(), which checks the state,
 * switches the face and hands the comment and share choice to the callback. The answer comes back
 * through showSent, which also starts the timer that closes the popup. Closing deletes the widget,
 * so whatever outlives it has to reach it through a guarded pointer.
 */
#include "MainWindow/Feedback/FilenameFeedbackPopover.h"

#include "MainWindow/SymbolIcons.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Fades the label's current text colour to 60 % opacity instead of picking a grey, so it suits
// light and dark palettes alike. The colour is fixed at the time of the call.
void makeSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6);
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// An empty onSubmit is allowed: submit() then goes straight to the sent face. Widgets created here
// without a parent get one when they are added to a layout or to the stack.
FilenameFeedbackPopover::FilenameFeedbackPopover(bool isUploadEnabled, bool canUploadPDF, Submit onSubmit,
                                                 QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_isUploadEnabled(isUploadEnabled)
    , m_canUploadPDF(canUploadPDF)
    , m_onSubmit(std::move(onSubmit))
    , m_faces(new QStackedWidget(this))
    , m_comment(new QPlainTextEdit)
    , m_share(new QCheckBox(QStringLiteral("Share PDF with developer")))
    , m_submit(new QPushButton(QStringLiteral("Submit")))
    , m_sendingFace(new QWidget)
    , m_sentFace(new QWidget)
    , m_message(new QLabel)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setFixedWidth(460);

    auto *editing = new QWidget;
    auto *form = new QVBoxLayout(editing);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(16);
    m_comment->setPlaceholderText(QStringLiteral("How could we have helped you better?"));
    m_comment->setTabChangesFocus(true);
    // Frame and document margin count at top and bottom. With a frame of 1, a margin of 4 and a
    // line spacing of 17, the field is 6 * 17 + 10 = 112 pixels high, enough for six lines.
    const int chrome =
        2 * (m_comment->frameWidth() + static_cast<int>(m_comment->document()->documentMargin()));
    m_comment->setFixedHeight(6 * m_comment->fontMetrics().lineSpacing() + chrome);
    // The text field would take Return as a new line before keyPressEvent of the popover saw it,
    // so the key is caught by eventFilter.
    m_comment->installEventFilter(this);
    form->addWidget(m_comment);

    // The box starts ticked whenever sharing is possible, and is both unticked and disabled when
    // it is not.
    const bool canShare = isUploadEnabled && canUploadPDF;
    m_share->setChecked(canShare);
    m_share->setEnabled(canShare);
    m_share->setToolTip(shareHelpText(isUploadEnabled, canUploadPDF));
    form->addWidget(m_share);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_submit->setDefault(true);
    // The comment starts empty. submit() relies on this enabled flag as its test for a usable
    // comment, so the two must stay linked.
    m_submit->setEnabled(false);
    buttons->addWidget(m_submit);
    form->addLayout(buttons);

    auto *sending = new QVBoxLayout(m_sendingFace);
    sending->setSpacing(12);
    sending->addStretch(1);
    auto *progress = new QProgressBar;
    // An empty range turns the bar into a busy indicator, as no progress is reported.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    progress->setMaximumHeight(8);
    sending->addWidget(progress, 0, Qt::AlignHCenter);
    auto *sendingLabel = new QLabel(QStringLiteral("Sending..."));
    makeSecondary(sendingLabel);
    sending->addWidget(sendingLabel, 0, Qt::AlignHCenter);
    sending->addStretch(1);
    m_sendingFace->setFixedHeight(240);

    auto *sent = new QVBoxLayout(m_sentFace);
    sent->setSpacing(12);
    sent->setContentsMargins(24, 0, 24, 0);
    sent->addStretch(1);
    auto *check = new QLabel;
    check->setPixmap(SymbolIcons::ownPixmap(QStringLiteral("checkmark"),
                                            palette().color(QPalette::WindowText), QSize(36, 36),
                                            devicePixelRatioF()));
    sent->addWidget(check, 0, Qt::AlignHCenter);
    auto *thanks = new QLabel(QStringLiteral("Thank you!"));
    QFont headline = thanks->font();
    headline.setPointSizeF(13);
    headline.setBold(true);
    thanks->setFont(headline);
    sent->addWidget(thanks, 0, Qt::AlignHCenter);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    makeSecondary(m_message);
    // A hidden label takes no room in the layout, so the check mark and thanks stay centred until
    // showSent has a text to show.
    m_message->hide();
    sent->addWidget(m_message);
    sent->addStretch(1);
    m_sentFace->setFixedHeight(240);

    // The first page added becomes the current one, so the editing face must come first.
    m_faces->addWidget(editing);
    m_faces->addWidget(m_sendingFace);
    m_faces->addWidget(m_sentFace);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_faces);

    // A comment of only spaces or line breaks keeps the button disabled. Trimming serves this test
    // alone; submit() passes the text on untrimmed.
    connect(m_comment, &QPlainTextEdit::textChanged, this,
            [this] { m_submit->setEnabled(!m_comment->toPlainText().trimmed().isEmpty()); });
    connect(m_submit, &QPushButton::clicked, this, &FilenameFeedbackPopover::submit);
    setFocusProxy(m_comment);
}

FilenameFeedbackPopover::~FilenameFeedbackPopover() = default;

// The endpoint is tested first, so its absence is the reason given even when the PDF could not be
// uploaded either.
QString FilenameFeedbackPopover::shareHelpText(bool isUploadEnabled, bool canUploadPDF)
{
    if (!isUploadEnabled)
        return QStringLiteral("Feedback PDF upload endpoint is not configured.");
    if (canUploadPDF)
        return QStringLiteral("Upload this PDF with your feedback.");
    return QStringLiteral("Only PDFs smaller than 1 GB can be uploaded.");
}

void FilenameFeedbackPopover::showBelow(QWidget *anchor)
{
    // The size must be settled before width() and height() are used for placing. Without an anchor
    // the position stays at (0, 0) and is not clamped.
    adjustSize();
    QPoint position;
    QRect available;
    if (anchor) {
        position = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height()));
        if (const QScreen *screen = anchor->screen())
            available = screen->availableGeometry();
    }
    if (available.isValid()) {
        // std::clamp needs an upper bound that is not below the lower one; the inner std::max
        // ensures it, and a popover larger than the screen is pinned to the left or top. With left
        // 0, right 1919 and width 460, an x of 1600 becomes 1459.
        position.setX(std::clamp(position.x(), available.left(),
                                 std::max(available.left(), available.right() - width())));
        position.setY(std::clamp(position.y(), available.top(),
                                 std::max(available.top(), available.bottom() - height())));
    }
    move(position);
    show();
    m_comment->setFocus();
}

void FilenameFeedbackPopover::submit()
{
    if (m_state != SubmissionState::editing || !m_submit->isEnabled())
        return;
    // The state changes before the callback runs, so a second Return is turned away and a callback
    // that answers at once still finds the sending state to leave.
    m_state = SubmissionState::sending;
    m_faces->setCurrentWidget(m_sendingFace);
    const QString comment = m_comment->toPlainText();
    const bool share = m_isUploadEnabled && m_canUploadPDF && m_share->isChecked();
    // The submission belongs to the store, not to the popover: it may answer after the popover
    // has closed, and then only the answer is dropped.
    QPointer<FilenameFeedbackPopover> self(this);
    if (!m_onSubmit) {
        showSent(std::nullopt);
        return;
    }
    m_onSubmit(comment, share, [self](const FeedbackSubmissionResult &result) {
        if (self)
            self->showSent(result.uploadError);
    });
}

// The message label shows whenever a value is present, even an empty one; nullopt hides it.
void FilenameFeedbackPopover::showSent(const std::optional<QString> &message)
{
    m_state = SubmissionState::sent;
    m_sentMessage = message;
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
    m_faces->setCurrentWidget(m_sentFace);
    // With this popover as the timer's context, the call is dropped if the user closes it first.
    QTimer::singleShot(dismissDelay, this, &FilenameFeedbackPopover::close);
}

// Return is swallowed even when submit() refuses, so an empty comment gets no new line. With Shift
// held, the key goes on to the text field.
bool FilenameFeedbackPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_comment && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            submit();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Handles Return when the focus is outside the comment field and the focused child leaves the key
// unhandled. Other keys go to the base class, where Escape closes a popup.
void FilenameFeedbackPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QFrame::keyPressEvent(event);
}

void FilenameFeedbackPopover::closeEvent(QCloseEvent *event)
{
    // The base class may decide the event first, so closed() is emitted only for a close that goes
    // ahead. The object still exists while the receivers run.
    QFrame::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void FilenameFeedbackPopover::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // A popup has no window frame: a thin border sets it off from the window below.
    QPainter painter(this);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.28);
    painter.setPen(QPen(border, 1));
    // A pen 1 wide is centred on its line, so the half-pixel inset puts it on whole pixels inside
    // the widget: for a width of 460 the line runs from 0.5 to 459.5.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
