// URL texts into parts and back.
#include "online/URL.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Parts(const URL& url)
{
    return std::string(url.scheme) + "|" + url.user + "|" + url.password + "|" + url.host + "|"
           + std::to_string(url.port) + "|" + url.path + "|" + url.query;
}

TEST(URLTest, ParseAndFormat)
{
    struct Case {
        const char* text;
        const char* parts;      // scheme|user|password|host|port|path|query
        const char* formatted;
    };
    const Case cases[] = {
        {"palogin://", "palogin||||0||", "palogin://"},
        {"http://ann:secret@example.org:8080/a/b.html?x=1&y=2", "http|ann|secret|example.org|8080|/a/b.html|?x=1&y=2",
         "http://ann:secret@example.org:8080/a/b.html?x=1&y=2"},
        {"example.org/page", "|||example.org|0|/page|", "http://example.org/page"},
        {"ann@example.org", "|ann||example.org|0||", "http://ann@example.org"},
        {"ann:secret@example.org", "|ann|secret|example.org|0||", "http://ann:secret@example.org"},
        {"example.org:abc", "|||example.org|0|abc|", "http://example.orgabc"},
        {"example.org:80", "|||example.org|80||", "http://example.org:80"},
        {"ftp://host/p?q", "ftp|||host|0|/p|?q", "ftp://host/p?q"},
        // The host ends only at a colon or a slash.
        {"ftp://host?q", "ftp|||host?q|0||", "ftp://host?q"},
        {"", "||||0||", "http://"},
        // A port that is no port reads as none; its digits are still read past.
        {"h:65535/p", "|||h|65535|/p|", "http://h:65535/p"},
        {"h:65536/p", "|||h|0|/p|", "http://h/p"},
        {"h:99999999999999999999/p", "|||h|0|/p|", "http://h/p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const URL url = URL::Parse(c.text);
        EXPECT_EQ(Parts(url), c.parts);
        EXPECT_EQ(std::string(URL::Format(url).c_str()), c.formatted);
    }
}

TEST(URLTest, LongPartsKeepWhatFits)
{
    const std::string scheme(40, 's');
    const std::string query = "?" + std::string(599, 'q');
    const URL url = URL::Parse((scheme + "://h/p" + query).c_str());
    EXPECT_EQ(std::string(url.scheme), scheme.substr(0, 31));
    EXPECT_EQ(std::string(url.query), query.substr(0, 511));
    EXPECT_EQ(std::string(url.host), "h");
}

}  // namespace
