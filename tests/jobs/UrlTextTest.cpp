#include "jobs/UrlText.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlForDisplay, HidesThePasswordAndKeepsEverythingElseAsTyped)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"http://example.test/", "http://example.test/"},
        {"http://user:p%40ss@host/status", "http://user:***@host/status"},
        {"https://user:secret@Host:8443/a?b=c#d", "https://user:***@Host:8443/a?b=c#d"},
        {"http://user@host/", "http://user@host/"},
        {"http://user:@host/", "http://user:***@host/"},
        {"http://us:er:pa@ss@host/x", "http://us:***@host/x"},
        {"http://host/path?mail=a:b@c", "http://host/path?mail=a:b@c"},
        {"http://host:8080/a@b", "http://host:8080/a@b"},
        {"http://host#frag:x@y", "http://host#frag:x@y"},
        {"user:pw@127.0.0.1:8080/x", "user:***@127.0.0.1:8080/x"},
        {"host/path?mail=a:b@c", "host/path?mail=a:b@c"},
        {"/pa:th@x", "/pa:th@x"},
        // Without a scheme, a "//" in the query is no authority.
        {"bob:s3cret@example.test/a?next=http://x", "bob:***@example.test/a?next=http://x"},
        {"  bob:s3cret@example.test:81/a?next=http://x", "  bob:***@example.test:81/a?next=http://x"},
        // No web address: a "#" in the password does not end it.
        {"http://bob:p#ss@example.test/", "http://bob:***@example.test/"},
        {"HTTPS://bob:p?ss@example.test", "HTTPS://bob:***@example.test"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlForDisplay(QString::fromUtf8(c.url)), QString::fromUtf8(c.shown)) << c.url;
    }
}

} // namespace
