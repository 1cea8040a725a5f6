#include "Common/ServiceAddress.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(ServiceAddressTest, OnlyHttpsOrPlainHttpToThisMachine)
{
    struct Case
    {
        const char *name;
        const char *address;
        bool accepted;
    };
    const QList<Case> cases = {
        {"https", "https://ingest.example/e", true},
        {"https with a port and user info", "https://user:secret@feedback.example.com:8443/presign", true},
        {"https in capitals", "HTTPS://Updates.Example.com/a.xml", true},
        {"http to 127.0.0.1", "http://127.0.0.1:8080/a.xml", true},
        {"http to another address of 127/8", "http://127.1.2.3/e", true},
        {"http to a short form of 127.0.0.1", "http://127.1/e", true},
        {"http to ::1", "http://[::1]:8080/presign", true},
        {"http to ::1 written out", "http://[0:0:0:0:0:0:0:1]/e", true},
        {"http to 127.0.0.1 mapped into IPv6", "http://[::ffff:127.0.0.1]/e", true},
        {"http to localhost", "http://localhost/e", true},
        {"http to localhost in capitals", "HTTP://LOCALHOST/e", true},
        {"user info before a loopback host", "http://example.com@127.0.0.1/e", true},
        {"127.0.0.1 as one decimal number", "http://2130706433/e", true},
        {"::1 with a zone", "http://[::1%25lo]/e", true},
        {"http to another host", "http://ingest.example/e", false},
        {"http to 0.0.0.0", "http://0.0.0.0/e", false},
        {"http to another IPv6 address", "http://[::2]/e", false},
        {"a loopback address as a subdomain", "http://127.0.0.1.evil.com/e", false},
        {"localhost as a subdomain", "http://localhost.evil.com/e", false},
        {"a name under localhost", "http://evil.com.localhost/e", false},
        {"localhost with a trailing dot", "http://localhost./e", false},
        {"localhost as user info", "http://localhost@evil.com/e", false},
        {"127.0.0.1 as user info", "http://127.0.0.1@evil.com/e", false},
        {"127.0.0.1 and a port as user info", "http://127.0.0.1:80@evil.com/e", false},
        {"127.0.0.1 after a fragment mark", "http://evil.com#@127.0.0.1/e", false},
        {"127.0.0.1 after a query mark", "http://evil.com?@127.0.0.1/e", false},
        {"an encoded dot after localhost", "http://localhost%2Eevil.com/e", false},
        {"a look-alike of localhost", "http://l\u043ecalhost/e", false},
        {"IPv6 without brackets", "http://::1/e", false},
        {"text after the IPv6 brackets", "http://[::1]evil/e", false},
        {"a port out of range", "http://localhost:99999/e", false},
        {"empty", "", false},
        {"https without a host", "https:///path", false},
        {"http without a host", "http:///path", false},
        {"no scheme", "//ingest.example/e", false},
        {"a file", "file:///etc/passwd", false},
        {"a file on localhost", "file://localhost/etc/passwd", false},
        {"ftp to loopback", "ftp://127.0.0.1/e", false},
        {"a web socket to localhost", "ws://localhost/e", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isHttpsOrLoopbackHttp(QUrl(QString::fromUtf8(c.address))), c.accepted) << c.name;
    EXPECT_FALSE(isHttpsOrLoopbackHttp(QUrl())) << "no address";
}

} // namespace
