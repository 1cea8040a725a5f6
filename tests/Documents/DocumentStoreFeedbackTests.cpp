/*
 * Checks what rating a proposed filename and sending details about it do to the item, to the
 * analytics events and to the upload of the document. The base fixture has one processed document
 * and no upload endpoint; the derived one points the upload service at a scripted HTTP server in
 * the test. Tests call the store, then read the item, the returned result and the recorded events,
 * which add up over a test.
 */
#include "DocumentStoreFixture.h"

#include "ScriptedHttpServer.h"

#include <QJsonDocument>

namespace {

using DossioTest::DocumentStoreTest;
using DossioTest::ScriptedHttpServer;
using DossioTest::suggestionFor;
using DossioTest::waitUntil;

class DocumentStoreFeedbackTest : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        addProcessed({makeFile(QStringLiteral("scan.pdf"))}, [](const QString &) {
            RenameSuggestion suggestion = suggestionFor(QStringLiteral("Migros"));
            // The VAT rate is given and the VAT amount is not, so one test can see both a present
            // and an absent value in the event.
            suggestion.fields.vatPercent = QStringLiteral("8.1");
            return suggestion;
        });
    }

    // Turns the store's callback into a return value by waiting for it. A callback that never
    // comes is a test failure and gives the empty result. EXPECT is used because the ASSERT macros
    // can't return from a function that has a result.
    FeedbackSubmissionResult submit(const PDFRenameItem &target, const QString &comment, bool upload)
    {
        std::optional<FeedbackSubmissionResult> result;
        m_store->submitFilenameFeedbackDetails(
            target, comment, upload, [&](const FeedbackSubmissionResult &r) { result = r; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(FeedbackSubmissionResult{});
    }

    ScriptedHttpServer m_server;
};

// The store uploads feedback to the test's server, which answers the presign request with the
// reply given.
class DocumentStoreFeedbackUploadTest : public DocumentStoreFeedbackTest
{
protected:
    void SetUp() override
    {
        // Must be in place before the base SetUp, which goes on to use the store. The server is a
        // member and already exists here, so its address is known.
        m_feedbackUploadService = FeedbackUploadService(m_server.url(QStringLiteral("/presign")));
        DocumentStoreFeedbackTest::SetUp();
    }

    // Can be called again within a test to change the reply for the next submission. The reply is
    // captured by value, since the responder outlives this call.
    void answerPresign(const QByteArray &presignReply)
    {
        m_server.setResponder([presignReply](const ScriptedHttpServer::Request &request) {
            if (request.path == "/presign")
                return ScriptedHttpServer::Response{200, presignReply, {}};
            // Other paths, such as /upload, get an empty reply with status 200, so the upload
            // itself succeeds.
            return ScriptedHttpServer::Response{200, {}, {}};
        });
    }
};

TEST_F(DocumentStoreFeedbackTest, RatingsSetTheItemAndDescribeIt)
{
    // The later rating replaces the first on the item, but each call sends an event of its own.
    m_store->rateFilenameGood(item(0));
    m_store->rateFilenameBad(item(0));
    EXPECT_EQ(item(0).filenameFeedback, PDFRenameItem::FilenameFeedback::bad);
    const auto events = m_analytics->eventsNamed(QStringLiteral("feedback_rated"));
    ASSERT_EQ(events.size(), 2);
    // This is the event of the first call, so it says "good" although the item is rated bad by
    // now.
    const QJsonObject properties = events[0].properties;
    EXPECT_EQ(properties.value(QStringLiteral("rating")).toString(), QStringLiteral("good"));
    EXPECT_EQ(properties.value(QStringLiteral("filename")).toString(),
              QStringLiteral("2024-03-15 - Migros - CHF12.50.pdf"));
    EXPECT_EQ(properties.value(QStringLiteral("original_filename")).toString(), QStringLiteral("scan.pdf"));
    EXPECT_EQ(properties.value(QStringLiteral("extracted_values")).toString(),
              QStringLiteral("Date: 2024-03-15, Vendor: Migros, Currency: CHF, Amount: 12.50, VAT%: 8.1"));
    EXPECT_EQ(properties.value(QStringLiteral("filename_template")).toString(),
              QStringLiteral("Date - Vendor - CurrencyAmount"));
    // The key must be there with a null value: a missing key would give an undefined value, for
    // which isNull is false.
    EXPECT_TRUE(properties.value(QStringLiteral("comment")).isNull());
    EXPECT_EQ(properties.value(QStringLiteral("uploaded_pdf")), QJsonValue(false));
    EXPECT_EQ(properties.value(QStringLiteral("upload_enabled")), QJsonValue(false));
    EXPECT_EQ(properties.value(QStringLiteral("extracted_vendor")).toString(), QStringLiteral("Migros"));
    EXPECT_EQ(properties.value(QStringLiteral("extracted_vat_percent")).toString(), QStringLiteral("8.1"));
    // A value that was not extracted is left out of the event, unlike the comment, which is sent
    // as null.
    EXPECT_FALSE(properties.contains(QStringLiteral("extracted_vat_amount")));
}

TEST_F(DocumentStoreFeedbackTest, DetailsWithoutAnUploadSendTheTrimmedComment)
{
    const FeedbackSubmissionResult result = submit(item(0), QStringLiteral("  \n "), false);
    // An equal empty result means that nothing was uploaded and no error is reported.
    EXPECT_EQ(result, FeedbackSubmissionResult{});
    // No rating was given before; sending details marks the name as bad by itself.
    EXPECT_EQ(item(0).filenameFeedback, PDFRenameItem::FilenameFeedback::bad);
    const auto events = m_analytics->eventsNamed(QStringLiteral("feedback_added_details"));
    ASSERT_EQ(events.size(), 1);
    // Blanks and a line break trim down to an empty text, which is sent as a string and not as
    // null.
    EXPECT_EQ(events[0].properties.value(QStringLiteral("comment")), QJsonValue(QString()));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("rating")).toString(), QStringLiteral("bad"));
}

TEST_F(DocumentStoreFeedbackTest, AnUploadWithoutEndpointReportsItIsNotConfigured)
{
    const FeedbackSubmissionResult result = submit(item(0), QStringLiteral("Wrong vendor"), true);
    EXPECT_FALSE(result.didUploadPDF);
    EXPECT_EQ(result.uploadError, QStringLiteral("Feedback uploads are not configured."));
    // The failed upload does not hold back the event, which carries the same error as the result.
    const auto events = m_analytics->eventsNamed(QStringLiteral("feedback_added_details"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("upload_error")).toString(),
              QStringLiteral("Feedback uploads are not configured."));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("uploaded_pdf")), QJsonValue(false));
}

TEST_F(DocumentStoreFeedbackUploadTest, AnUploadCountsOnlyWithAnObjectKey)
{
    // The presign reply directs the upload back to the same server, where the fallback reply
    // accepts it.
    const QString upload = m_server.url(QStringLiteral("/upload")).toString();
    answerPresign(QJsonDocument(QJsonObject{{QStringLiteral("uploadURL"), upload},
                                            {QStringLiteral("objectKey"), QStringLiteral("fb/1.pdf")}})
                      .toJson());
    EXPECT_TRUE(m_store->isFeedbackUploadEnabled());
    FeedbackSubmissionResult result = submit(item(0), QStringLiteral("Wrong vendor"), true);
    EXPECT_TRUE(result.didUploadPDF);
    EXPECT_FALSE(result.uploadError.has_value());
    auto events = m_analytics->eventsNamed(QStringLiteral("feedback_added_details"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("upload_object_key")).toString(),
              QStringLiteral("fb/1.pdf"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("uploaded_pdf")), QJsonValue(true));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("comment")).toString(),
              QStringLiteral("Wrong vendor"));

    // Now the reply has an address but no object key. The upload meets no error, yet it does not
    // count as done, and the event has no key to report.
    answerPresign(QJsonDocument(QJsonObject{{QStringLiteral("uploadURL"), upload}}).toJson());
    result = submit(item(0), QString(), true);
    EXPECT_FALSE(result.didUploadPDF);
    EXPECT_FALSE(result.uploadError.has_value());
    events = m_analytics->eventsNamed(QStringLiteral("feedback_added_details"));
    // The event of the first submission is still recorded, so the new one is at index 1.
    ASSERT_EQ(events.size(), 2);
    EXPECT_FALSE(events[1].properties.contains(QStringLiteral("upload_object_key")));
    EXPECT_EQ(events[1].properties.value(QStringLiteral("uploaded_pdf")), QJsonValue(false));
}

TEST_F(DocumentStoreFeedbackTest, AnItemNoLongerListedGivesTheEmptyResultAndNoEvent)
{
    // A copy, so the item can still be handed to the store after the list is cleared.
    const PDFRenameItem gone = item(0);
    m_store->clearList();
    const FeedbackSubmissionResult result = submit(gone, QStringLiteral("x"), true);
    // An upload is asked for without an endpoint, which gives an error for a listed item. The
    // empty result shows that this item is turned away before that, while the callback still runs.
    EXPECT_EQ(result, FeedbackSubmissionResult{});
    EXPECT_TRUE(m_analytics->eventsNamed(QStringLiteral("feedback_added_details")).isEmpty());
    m_store->rateFilenameGood(gone);
    EXPECT_TRUE(m_analytics->eventsNamed(QStringLiteral("feedback_rated")).isEmpty());
}

} // namespace
