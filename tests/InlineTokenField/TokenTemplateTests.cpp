/*
 * Checks the conversion between bracket templates such as "[Date] - [Vendor]" and segment lists,
 * the normal form and equality of segments, and the equality and colour resolution of styles.
 * Parsing depends on a list of known names, while serialising needs none and does not escape
 * brackets. A round trip therefore keeps the template text but not always the segments it came
 * from.
 */
#include "TokenFieldTestSupport.h"
#include "TokenStyle.h"
#include "TokenTemplate.h"

#include <QPalette>

using namespace TokenFieldTest;

namespace {

struct ParseCase
{
    const char *name;
    const char *input;
    // The names that parsing may turn into tokens; a bracketed name outside this list stays text.
    QStringList tokens;
    TokenSegmentList expected;
};

const QStringList dateVendor{QStringLiteral("Date"), QStringLiteral("Vendor")};

TEST(TokenTemplate, ParsesBracketTemplates)
{
    // A name runs from an opening bracket to the first closing one. In "[a[Date]" that gives the
    // unknown name "a[Date", and the inner "[Date]" is not tried again, so the whole input stays
    // text. Unknown names join the text around them, which is why " [Other]" is one segment.
    const ParseCase cases[] = {
        {"empty text", "", dateVendor, {}},
        {"no bracket", "invoice 2024", dateVendor, {text("invoice 2024")}},
        {"known and unknown names",
         "[Date] - [Vendor] [Other]",
         dateVendor,
         {token("Date"), text(" - "), token("Vendor"), text(" [Other]")}},
        {"no closing bracket", "abc [Date", dateVendor, {text("abc [Date")}},
        {"empty name unknown", "[]", dateVendor, {text("[]")}},
        {"empty name known", "a[]b", {QString()}, {text("a"), token(""), text("b")}},
        {"name runs to first closing bracket", "[a[Date]", dateVendor, {text("[a[Date]")}},
        {"adjacent tokens", "[Date][Date]", dateVendor, {token("Date"), token("Date")}},
        {"closing bracket alone", "a]b", dateVendor, {text("a]b")}},
        {"case matters", "[date]", dateVendor, {text("[date]")}},
        {"unknown between tokens merges",
         "[Date][x][Vendor]",
         dateVendor,
         {token("Date"), text("[x]"), token("Vendor")}},
        {"non-ASCII text kept",
         "Rechnung – [Vendor] é",
         dateVendor,
         {text("Rechnung – "), token("Vendor"), text(" é")}},
    };
    for (const ParseCase &c : cases)
        EXPECT_EQ(TokenTemplate::parseTemplate(QString::fromUtf8(c.input), c.tokens), c.expected) << c.name;
}

TEST(TokenTemplate, SerialisesWithoutEscaping)
{
    EXPECT_EQ(TokenTemplate::serializeTemplate({token("Date"), text(" - "), token("Vendor")}),
              QStringLiteral("[Date] - [Vendor]"));
    // The text "[Date]" comes out just as a token of that name would, and a token with an empty
    // name becomes "[]".
    EXPECT_EQ(TokenTemplate::serializeTemplate({text("[Date]"), token("")}), QStringLiteral("[Date][]"));
    EXPECT_EQ(TokenTemplate::serializeTemplate({}), QString());
}

TEST(TokenTemplate, RoundTripMergesAdjacentTexts)
{
    // Serialises to "ab[Date] [Vendor]", where the boundary between "a" and "b" is gone, so
    // parsing can only return "ab".
    const TokenSegmentList segments{text("a"), text("b"), token("Date"), text(" "), token("Vendor")};
    EXPECT_EQ(TokenTemplate::parseTemplate(TokenTemplate::serializeTemplate(segments), dateVendor),
              (TokenSegmentList{text("ab"), token("Date"), text(" "), token("Vendor")}));
    // A text holding a bracketed known name reads back as a token.
    EXPECT_EQ(TokenTemplate::parseTemplate(TokenTemplate::serializeTemplate({text("x[Date]")}), dateVendor),
              (TokenSegmentList{text("x"), token("Date")}));
}

TEST(TokenSegments, NormalisationMergesAndDropsEmptyTexts)
{
    // The empty text between "a" and "b" does not keep them apart, and the empty ones at both ends
    // vanish.
    EXPECT_EQ(normalizedSegments(
                  {text(""), token("Date"), text("a"), text(""), text("b"), token("Vendor"), text("")}),
              (TokenSegmentList{token("Date"), text("ab"), token("Vendor")}));
    EXPECT_EQ(normalizedSegments({text("")}), TokenSegmentList{});
    // Only texts are dropped or merged; tokens stay separate even when their names are empty.
    EXPECT_EQ(normalizedSegments({token(""), token("")}), (TokenSegmentList{token(""), token("")}));
}

TEST(TokenSegments, EqualityByKindAndText)
{
    EXPECT_EQ(text("Date"), text("Date"));
    EXPECT_NE(text("Date"), token("Date"));
    EXPECT_NE(token("Date"), token("date"));
    // Equal segments must hash alike, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(token("Date")), qHash(token("Date")));
}

TEST(TokenStyle, EqualityAndResolution)
{
    const TokenStyle &base = TokenStyle::defaultStyle();
    // Aggregate initialisation goes by position, so this list has to follow the order of the
    // members in TokenStyle.
    TokenStyle copy{base.font,        base.horizontalPadding, base.verticalPadding, base.fillColor,
                    base.strokeColor, base.textColor,         base.cornerRadius,    base.showsCloseButton};
    EXPECT_EQ(copy, base);
    copy.cornerRadius = 4;
    EXPECT_NE(copy, base);

    QPalette light;
    light.setColor(QPalette::Highlight, QColor(0, 100, 200));
    QPalette dark;
    dark.setColor(QPalette::Highlight, QColor(200, 100, 0));
    const TokenStyle forLight = base.resolvedForAppearance(light);
    // Once resolved, a colour no longer depends on a palette, so resolved({}) returns what was
    // fixed from `light`.
    EXPECT_FALSE(forLight.fillColor.isDynamic());
    EXPECT_EQ(forLight.textColor.resolved({}), QColor(0, 100, 200));
    // Fill and outline use the highlight colour at reduced opacity; the tolerance leaves room for
    // rounding of the stored alpha.
    EXPECT_NEAR(forLight.fillColor.resolved({}).alphaF(), 0.15, 0.01);
    EXPECT_NEAR(forLight.strokeColor.resolved({}).alphaF(), 0.4, 0.01);
    EXPECT_EQ(forLight.font, base.font);
    // Resolving twice with one palette must give equal styles, while a different highlight colour
    // must show up as a difference.
    EXPECT_EQ(forLight, base.resolvedForAppearance(light));
    EXPECT_NE(forLight, base.resolvedForAppearance(dark));

    // The default: application font one point smaller, medium weight, paddings 7 and 1, radius 3.
    EXPECT_EQ(base.font.weight(), QFont::Medium);
    EXPECT_DOUBLE_EQ(base.horizontalPadding, 7);
    EXPECT_DOUBLE_EQ(base.verticalPadding, 1);
    EXPECT_DOUBLE_EQ(base.cornerRadius, 3);
    EXPECT_TRUE(base.showsCloseButton);
}

} // namespace
