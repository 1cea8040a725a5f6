#include "Common/MessageFraming.h"

#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageFramingTest, AFrameIsTheLittleEndianLengthThenThePayload)
{
    EXPECT_EQ(MessageFraming::framed(QByteArrayLiteral("abc")), QByteArrayLiteral("\x03\x00\x00\x00"
                                                                                  "abc"));
    EXPECT_EQ(MessageFraming::framed(QByteArray()), QByteArrayLiteral("\x00\x00\x00\x00"));
    EXPECT_EQ(MessageFraming::prefix(0x01020304u), QByteArrayLiteral("\x04\x03\x02\x01"));
}

TEST(MessageFramingTest, TheAnnouncedLengthIsReadBackWhole)
{
    for (const quint32 length : {0u, 1u, 255u, 256u, 0x00ff00ffu, 0xffffffffu}) {
        const QByteArray prefix = MessageFraming::prefix(length);
        ASSERT_EQ(prefix.size(), MessageFraming::prefixSize);
        EXPECT_EQ(MessageFraming::announcedLength(prefix.constData()), length) << length;
    }
    const QByteArray payload(70000, 'x');
    EXPECT_EQ(MessageFraming::announcedLength(MessageFraming::framed(payload).constData()), 70000u);
}

} // namespace
