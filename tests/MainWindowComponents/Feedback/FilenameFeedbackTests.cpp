/*
 * Checks how a user rates a suggested filename, from the toolbar buttons to the comment popover
 * and the upload. The popover tests run without a store: they pass in a submit function that
 * records its calls and answers when told to. The toolbar tests put the view on a CurrentDocument
 * over a real store and read the outcome from the store's items and the analytics events. For
 * uploads the store talks to a scripted local server, which first hands out an upload address and
 * then accepts the file.
 */
#include "ComponentsTestSupport.h"

#include "MainWindow/CurrentDocument.h"
#include "MainWindow/Feedback/FilenameFeedbackPopover.h"
#include "MainWindow/Feedback/FilenameFeedbackToolbarView.h"
#include "ScriptedHttpServer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace ComponentsTest;

namespace {

using State = FilenameFeedbackPopover::SubmissionState;

// A submission the test answers when it wants.
struct HeldSubmission
{
    // The returned function keeps a pointer to this object, so the object must outlive the popover
    // and must not be moved. The tests therefore declare it before the popover.
    FilenameFeedbackPopover::Submit function()
    {
        return
            [this](const QString &comment, bool share, std::function<void(FeedbackSubmissionResult)> done) {
                calls.append({comment, share});
                // Kept without being called, so the popover stays in its sending state until the
                // test answers.
                pending = std::move(done);
            };
    }

    // One entry for each call, so its size shows whether a second submission got through.
    QList<std::pair<QString, bool>> calls;
    // Empty until the first submission; a further one would replace it.
    std::function<void(FeedbackSubmissionResult)> pending;
};

TEST(FilenameFeedbackPopoverTest, TheShareCheckboxFollowsTheUploadSettings)
{
    struct Case
    {
        bool uploadEnabled;
        bool canUpload;
        // One value for both checks, since the box is expected to be ticked exactly when it can be
        // used.
        bool checkedAndEnabled;
        const char *help;
    };
    // A missing endpoint takes precedence: with uploads disabled the help is the same whether or
    // not the file could be uploaded.
    const Case cases[] = {
        {false, false, false, "Feedback PDF upload endpoint is not configured."},
        {false, true, false, "Feedback PDF upload endpoint is not configured."},
        {true, false, false, "Only PDFs smaller than 1 GB can be uploaded."},
        {true, true, true, "Upload this PDF with your feedback."},
    };
    for (const Case &c : cases) {
        // The submit function can stay empty because nothing is submitted here.
        FilenameFeedbackPopover popover(c.uploadEnabled, c.canUpload, {});
        EXPECT_EQ(popover.shareCheckBox()->isChecked(), c.checkedAndEnabled) << c.help;
        EXPECT_EQ(popover.shareCheckBox()->isEnabled(), c.checkedAndEnabled) << c.help;
        EXPECT_EQ(popover.shareCheckBox()->toolTip(), QString::fromUtf8(c.help));
        EXPECT_EQ(popover.shareCheckBox()->text(), QStringLiteral("Share PDF with developer"));
        EXPECT_EQ(popover.commentField()->placeholderText(),
                  QStringLiteral("How could we have helped you better?"));
        EXPECT_EQ(popover.width(), 460);
    }
}

// Tries two ways past the disabled button, the Return key and a direct call of submit(), so the
// check for a blank comment cannot live in the button alone.
TEST(FilenameFeedbackPopoverTest, ABlankCommentCannotBeSubmitted)
{
    HeldSubmission held;
    FilenameFeedbackPopover popover(true, true, held.function());
    popover.show();
    // Nothing but spaces, a line break and a tab, which has to count as blank even though the text
    // is not empty.
    popover.commentField()->setPlainText(QStringLiteral("  \n\t "));
    EXPECT_FALSE(popover.submitButton()->isEnabled());
    QTest::keyClick(popover.commentField(), Qt::Key_Return);
    popover.submit();
    EXPECT_TRUE(held.calls.isEmpty());
    EXPECT_EQ(popover.submissionState(), State::editing);
}

TEST(FilenameFeedbackPopoverTest, OneSubmissionOnlyWithTheCommentAsTypedAndTheShareFlag)
{
    struct Case
    {
        bool uploadEnabled;
        bool canUpload;
        // Whether the user clears the box before submitting.
        bool untick;
        bool expectedShare;
    };
    // Sharing is expected when uploads are enabled, the file can be uploaded and the box was left
    // ticked. The second row meets the first two conditions but unticks the box, so it expects
    // false.
    const Case cases[] = {{true, true, false, true},
                          {true, true, true, false},
                          {false, true, false, false},
                          {true, false, false, false}};
    for (const Case &c : cases) {
        HeldSubmission held;
        FilenameFeedbackPopover popover(c.uploadEnabled, c.canUpload, held.function());
        popover.show();
        if (c.untick)
            popover.shareCheckBox()->setChecked(false);
        // The outer spaces show that the comment is passed on untrimmed.
        popover.commentField()->setPlainText(QStringLiteral(" Wrong vendor "));
        // Return in the comment field submits instead of adding a line break; the text recorded
        // below has none.
        QTest::keyClick(popover.commentField(), Qt::Key_Return);
        EXPECT_EQ(popover.submissionState(), State::sending);
        // Three more attempts while the first is unanswered: the button, a direct call and Return
        // on the popover itself. None may reach the submit function.
        popover.submitButton()->click();
        popover.submit();
        QTest::keyClick(&popover, Qt::Key_Return);
        // Asserted because the next lines read the first entry.
        ASSERT_EQ(held.calls.size(), 1);
        EXPECT_EQ(held.calls[0].first, QStringLiteral(" Wrong vendor "));
        EXPECT_EQ(held.calls[0].second, c.expectedShare);
    }
}

TEST(FilenameFeedbackPopoverTest, TheThanksCloseThePopoverAfterOnePointTwoSeconds)
{
    // Runs once without an error and once with one. Both end in the sent state; the error text is
    // then shown as the message.
    for (const std::optional<QString> &error :
         {std::optional<QString>(),
          std::optional<QString>(QStringLiteral("PDFs must be smaller than 1 GB."))}) {
        HeldSubmission held;
        // The popover deletes itself, so the test holds a QPointer, which turns null at that
        // moment, and never deletes it.
        QPointer<FilenameFeedbackPopover> popover = new FilenameFeedbackPopover(true, true, held.function());
        QSignalSpy closed(popover.data(), &FilenameFeedbackPopover::closed);
        popover->show();
        popover->commentField()->setPlainText(QStringLiteral("Wrong date"));
        popover->submit();
        // Calling an empty std::function would throw.
        ASSERT_TRUE(held.pending);
        QElapsedTimer clock;
        // Started before the answer is given, so the measured time cannot come out shorter than
        // the popover's own wait.
        clock.start();
        held.pending(FeedbackSubmissionResult{false, error});
        EXPECT_EQ(popover->submissionState(), State::sent);
        EXPECT_EQ(popover->sentMessage(), error);
        // isHidden() asks about the label's own setting, whatever the visibility of its parents.
        EXPECT_EQ(popover->sentMessageLabel()->isHidden(), !error.has_value());
        EXPECT_EQ(popover->sentMessageLabel()->text(), error.value_or(QString()));
        // The answer itself must not close the popover, or the message could not be read.
        EXPECT_TRUE(popover->isVisible());
        ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }));
        // The 50 ms of slack allow for a timer that fires slightly early, as Qt's coarse timers
        // may.
        EXPECT_GE(clock.elapsed(), FilenameFeedbackPopover::dismissDelay.count() - 50);
        // Waited for separately, because the deletion may come later than the closed signal.
        ASSERT_TRUE(waitUntil([&] { return popover.isNull(); })) << "deleted once closed";
    }
}

// Stacks the view on a CurrentDocument and that on the store, so a change of the store's selection
// reaches the buttons the way the tests expect it to in the window.
class FilenameFeedbackToolbarTest : public StoreTest
{
protected:
    void SetUp() override
    {
        // Runs first, because CurrentDocument needs the store's pointer.
        StoreTest::SetUp();
        m_current = std::make_unique<CurrentDocument>(m_store.get());
        m_view = std::make_unique<FilenameFeedbackToolbarView>(m_current.get());
        m_view->show();
    }

    void TearDown() override
    {
        // Taken down in reverse order: the view points to the CurrentDocument, which points to the
        // store.
        m_view.reset();
        m_current.reset();
        StoreTest::TearDown();
    }

    // Thumbs down on the listed document at `position`: rated at once, and the popover offers
    // sharing its PDF or says why not.
    void expectThumbsDownOffers(int position, bool canShare, const char *help, const char *name)
    {
        m_store->setSelectedItemID(m_store->items().at(position).id);
        // Earlier calls in the same test leave their events behind, so the check is for one more
        // than before, not for a total of one.
        const qsizetype ratedBefore = m_analytics->eventsNamed(QStringLiteral("feedback_rated")).size();
        m_view->badButton()->click();
        // Checked straight after the click, with no comment submitted: the rating does not depend
        // on what happens in the popover.
        EXPECT_EQ(m_analytics->eventsNamed(QStringLiteral("feedback_rated")).size(), ratedBefore + 1) << name;
        EXPECT_EQ(m_store->items().at(position).filenameFeedback, PDFRenameItem::FilenameFeedback::bad)
            << name;
        // Has to hold before the popover's pointer is used.
        ASSERT_TRUE(m_view->isBadFeedbackPresented()) << name;
        FilenameFeedbackPopover *popover = m_view->popover();
        EXPECT_EQ(popover->shareCheckBox()->isChecked(), canShare) << name;
        EXPECT_EQ(popover->shareCheckBox()->isEnabled(), canShare) << name;
        EXPECT_EQ(popover->shareCheckBox()->toolTip(), QString::fromUtf8(help)) << name;
        popover->close();
        // Waits for the popover to go, so the next call starts without one.
        ASSERT_TRUE(waitUntil([&] { return !m_view->isBadFeedbackPresented(); })) << name;
    }

    DossioTest::ScriptedHttpServer m_server;
    std::unique_ptr<CurrentDocument> m_current;
    std::unique_ptr<FilenameFeedbackToolbarView> m_view;
};

// The store uploads feedback to the test's server, which presigns every upload.
class FilenameFeedbackUploadTest : public FilenameFeedbackToolbarTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp(), so the service is in place when the store is set up.
        m_feedbackUploadService = FeedbackUploadService(m_server.url(QStringLiteral("/presign")));
        FilenameFeedbackToolbarTest::SetUp();
        m_server.setResponder([this](const DossioTest::ScriptedHttpServer::Request &request) {
            // The reply sends the upload back to this same server under /upload. That request,
            // like any other path, gets an empty 200 below.
            if (request.path == "/presign") {
                const QJsonObject reply{
                    {QStringLiteral("uploadURL"), m_server.url(QStringLiteral("/upload")).toString()},
                    {QStringLiteral("objectKey"), QStringLiteral("fb/1.pdf")}};
                return DossioTest::ScriptedHttpServer::Response{200, QJsonDocument(reply).toJson(), {}};
            }
            return DossioTest::ScriptedHttpServer::Response{200, {}, {}};
        });
    }
};

// Goes through three stages: no document, one being processed and one that is ready. The buttons
// may be used in the last one.
TEST_F(FilenameFeedbackToolbarTest, ButtonsNeedADocumentThatIsNotBeingProcessed)
{
    EXPECT_FALSE(m_view->goodButton()->isEnabled());
    EXPECT_FALSE(m_view->badButton()->isEnabled());
    EXPECT_EQ(m_view->goodButton()->accessibleName(), QStringLiteral("Good filename"));
    EXPECT_EQ(m_view->badButton()->toolTip(), QStringLiteral("Suggest an improvement"));

    const QString pdf = m_files.pdf(QStringLiteral("invoice.pdf"));
    m_store->addFiles({pdf});
    ASSERT_TRUE(waitUntil([&] {
        // value(0) gives a default item should the list be empty, where at(0) would read out of
        // range.
        return m_store->items().value(0).state.is(PDFRenameItem::ProcessingState::Kind::processing);
    }));
    EXPECT_FALSE(m_view->goodButton()->isEnabled());
    // The service holds the call until now, which keeps the document in processing while the
    // button is checked.
    m_service->release(pdf, suggestion());
    ASSERT_TRUE(waitUntil([&] { return !m_store->isProcessing(); }));
    EXPECT_TRUE(m_view->goodButton()->isEnabled());
    EXPECT_TRUE(m_view->badButton()->isEnabled());

    m_view->goodButton()->click();
    EXPECT_EQ(m_store->items().at(0).filenameFeedback, PDFRenameItem::FilenameFeedback::good);
    ASSERT_EQ(m_analytics->eventsNamed(QStringLiteral("feedback_rated")).size(), 1);
}

// Uses the plain toolbar fixture, which sets no upload address, so even a small PDF cannot be
// shared, yet the rating still counts.
TEST_F(FilenameFeedbackToolbarTest, ThumbsDownWithoutAnEndpointOffersNoSharing)
{
    addReady({m_files.pdf(QStringLiteral("small.pdf"))});
    expectThumbsDownOffers(0, false, "Feedback PDF upload endpoint is not configured.", "no endpoint");
}

TEST_F(FilenameFeedbackUploadTest, ThumbsDownRatesAtOnceAndOffersSharingByFileKind)
{
    const QString small = m_files.pdf(QStringLiteral("small.pdf"));
    const QString image = m_files.image(QStringLiteral("photo.png"), QSize(40, 40));
    const QString huge = m_files.junk(QStringLiteral("huge.pdf"));
    {
        // The block closes the file before it is listed.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Exactly the limit, which must already be refused because the file has to be smaller than
        // it.
        ASSERT_TRUE(file.resize(FeedbackUploadService::sizeLimit)); // sparse: no gigabyte written
    }
    // The order gives the positions 0, 1 and 2 used in the table.
    addReady({small, image, huge});

    struct Case
    {
        const char *name;
        int position;
        bool canShare;
        const char *help;
    };
    // An image is refused for its kind and the huge PDF for its size, but both show the same help.
    const Case cases[] = {
        {"small PDF", 0, true, "Upload this PDF with your feedback."},
        {"image", 1, false, "Only PDFs smaller than 1 GB can be uploaded."},
        {"PDF of 1,000,000,000 bytes", 2, false, "Only PDFs smaller than 1 GB can be uploaded."},
    };
    for (const Case &c : cases)
        expectThumbsDownOffers(c.position, c.canShare, c.help, c.name);
}

TEST_F(FilenameFeedbackUploadTest, APopoverClosedWhileItsUploadRunsLeavesTheSubmissionToFinish)
{
    addReady({m_files.pdf(QStringLiteral("invoice.pdf"))});
    m_view->badButton()->click();
    // A QPointer, so the test can see when the popover is deleted.
    QPointer<FilenameFeedbackPopover> popover = m_view->popover();
    ASSERT_TRUE(popover);
    popover->commentField()->setPlainText(QStringLiteral("Wrong vendor"));
    popover->submit();
    EXPECT_EQ(popover->submissionState(), State::sending);
    // Closed while the submission is still in its sending state.
    popover->close();
    // The popover is gone before the result is looked at, so the submission cannot rely on it to
    // finish.
    ASSERT_TRUE(waitUntil([&] { return popover.isNull(); }));
    // This event tells the test that the submission has ended.
    ASSERT_TRUE(waitUntil(
        [&] { return !m_analytics->eventsNamed(QStringLiteral("feedback_added_details")).isEmpty(); }));
    const QJsonObject details =
        m_analytics->eventsNamed(QStringLiteral("feedback_added_details")).first().properties;
    // The box starts ticked for a small PDF with an endpoint and the test leaves it so, hence the
    // PDF goes along.
    EXPECT_EQ(details.value(QStringLiteral("uploaded_pdf")), QJsonValue(true));
    EXPECT_EQ(details.value(QStringLiteral("comment")).toString(), QStringLiteral("Wrong vendor"));
    EXPECT_EQ(m_server.requests().size(), 2) << "presign and upload";
}

} // namespace
