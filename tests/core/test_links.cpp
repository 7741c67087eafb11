/*
 * Runs links::is_web_link over one table of texts it must accept and one it must refuse, and
 * prints the text that broke a check.
 */
#include "app/core/links.h"

#include <gtest/gtest.h>

namespace links_tests {

using namespace cw;

TEST(Links, OnlyHttpAndHttpsAddressesWithAHostAreWebLinks) {
    for (const char* link : {"https://verify.example/b1", "http://lab.example", "  HTTPS://Lab.Example/x?y=1 ",
                             "https://lab.example:8443/path#part"})
        EXPECT_TRUE(links::is_web_link(link)) << link;
    for (const char* link : {"", "   ", "javascript:alert(1)", "file:///etc/passwd", "FILE://host/share", "lab.example",
                             "ftp://lab.example", "mailto:x@lab.example", "https://", "http:///path", "data:text/html,x",
                             "https://exa mple.com"})
        EXPECT_FALSE(links::is_web_link(link)) << link;
}

}  // namespace links_tests
