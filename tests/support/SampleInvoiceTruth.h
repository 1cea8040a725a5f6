#pragma once

#include <QList>
#include <QString>

namespace DossioTest {

// What each shipped sample invoice really says (drawn by bench/make-sample-invoices), for tests
// that run the whole extraction on them. Amounts are in the normalised form ("1340.44").
struct SampleInvoiceTruth
{
    QString resourceName; // without extension, under ":/SampleInvoices/"
    bool hasTextLayer;    // false: an image-only scan that needs text recognition
    QString date;         // "yyyy-MM-dd"
    QString merchant;
    QString currency;
    QString amount;
    QString vatPercent;
    QString vatAmount;
};

inline const QList<SampleInvoiceTruth> &sampleInvoiceTruths()
{
    static const QList<SampleInvoiceTruth> truths = {
        {QStringLiteral("Scanned Document 0003"), false, QStringLiteral("2024-03-15"),
         QStringLiteral("Bergblick Druckerei AG"), QStringLiteral("CHF"), QStringLiteral("1340.44"),
         QStringLiteral("8.1"), QStringLiteral("100.44")},
        {QStringLiteral("My Scan 006"), false, QStringLiteral("2024-10-02"),
         QStringLiteral("Harbour & Finch Stationers Ltd"), QStringLiteral("GBP"), QStringLiteral("436.20"),
         QStringLiteral("20"), QStringLiteral("72.70")},
        {QStringLiteral("Untitled Scan 0012"), true, QStringLiteral("2024-05-07"),
         QStringLiteral("Müller & Söhne GmbH"), QStringLiteral("EUR"), QStringLiteral("787.66"),
         QStringLiteral("19"), QStringLiteral("125.76")},
        {QStringLiteral("Document 0007"), true, QStringLiteral("2024-11-22"),
         QStringLiteral("Cedar Street Coffee Roasters"), QStringLiteral("USD"), QStringLiteral("27.60"),
         QStringLiteral("8.25"), QStringLiteral("2.10")},
    };
    return truths;
}

} // namespace DossioTest
