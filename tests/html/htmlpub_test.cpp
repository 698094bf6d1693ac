/*
 * Tests the URL and HTML text helpers: JoinUrl resolving a link against a page address and an
 * optional base, SplitUrl cutting an address into entries, and FindLink, FindSrc, SplitAttributes
 * and GetAttr reading tags. Each table test runs every case and prints the failing input. The last
 * test feeds the same functions malformed and very large inputs, where only staying inside the
 * input's bounds is checked.
 */
#include "html/htmlpub.h"

#include <gtest/gtest.h>

// A non-blank base, trimmed of blanks, is joined instead of the page. An empty link or page gives
// "". A lone "/" gives the host with no slash. ".." gives the parent without a trailing slash,
// while "../x.html" is appended as written, not folded. A "?" link replaces only the query, and
// "#" is added to the whole address.
TEST(JoinUrl, Table) {
  struct Case {
    const char *base, *page, *link, *expected;
  } cases[] = {
      {"", "scheme://h/dir/page.html", "next.html", "scheme://h/dir/next.html"},
      {"", "scheme://h/dir/", "next.html", "scheme://h/dir/next.html"},
      {"", "scheme://h/dir/page.html?p=1", "?p=2", "scheme://h/dir/page.html?p=2"},
      {"", "scheme://h/dir/page.html", "/top.html", "scheme://h/top.html"},
      {"", "scheme://h/dir/page.html", "http://other/x", "http://other/x"},
      {"", "scheme://h/dir/page.html?q=1", "#", "scheme://h/dir/page.html?q=1#"},
      {"", "scheme://h/a/b/page.html", "..", "scheme://h/a"},
      {"", "scheme://h/a/b/page.html", "../x.html", "scheme://h/a/b/../x.html"},
      {"", "scheme://h/dir/page.html", "go.jsp?u=scheme://x", "scheme://h/dir/go.jsp?u=scheme://x"},
      {"", "scheme://h/dir/", "sub/", "scheme://h/dir/sub/"},
      {"", "scheme://h/dir/", "", ""},
      {"", "", "next.html", ""},
      {"", "scheme://h/dir/", "/", "scheme://h"},
      {" scheme://b/base/ ", "scheme://h/dir/", "x.html", "scheme://b/base/x.html"},
      {"", "http://127.0.0.1:18080/comic/1/", "index.html", "http://127.0.0.1:18080/comic/1/index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinUrl(c.base, c.page, c.link), c.expected) << c.page << " + " << c.link;
}

// The scheme and host stay together as the first entry, and the empty segment between "//" is
// dropped. Since out is reused across calls and compared whole, each call replaces its contents
// rather than appending.
TEST(SplitUrl, Parts) {
  using L = std::vector<std::string>;
  L out;
  SplitUrl("http://h/a//b/c?x=1", out);
  EXPECT_EQ(out, (L{"http://h", "a", "b", "c?x=1"}));
  // A "/" inside the query starts one last entry with the rest.
  SplitUrl("http://h/c?x=/y/z", out);
  // The query "x=/y/z" splits once at its first "/", so the rest stays whole.
  EXPECT_EQ(out, (L{"http://h", "c?x=", "/y/z"}));
  SplitUrl("rel/x", out);
  // With no scheme the address is one entry, and a lone "/" gives none.
  EXPECT_EQ(out, (L{"rel/x"}));
  SplitUrl("/", out);
  EXPECT_EQ(out, L{});
}

// Each case starts text as "stale", so an expected "" shows that href and text are reset even when
// nothing is found.
TEST(FindLink, Fragments) {
  struct Case {
    const char* html;
    bool found;
    const char *href, *text;
  } cases[] = {
      {"<a href='/b/12/'>Book <b>one</b></a> more", true, "/b/12/", "Book one"},
      {"<li><A HREF=\"x.html\" target=_blank>T</A></li>", true, "x.html", "T"},
      {"<a href=''>empty</a>", false, "", ""},
      {"<area href=/m>map</area>", true, "/m", "map"},
      {"<a href='1'>first<a href='2'>second</a>", true, "2", "firstsecond"},
      {"<a href='1'", true, "1", ""},
      {"<", false, "", ""},
      {"plain text", false, "", ""},
  };
  // An empty href counts as no link. A second <a> before the first closes takes over the href
  // while the texts run together. A tag cut after its href still yields it, with empty text.
  for (const Case& c : cases) {
    std::string href, text = "stale";
    EXPECT_EQ(FindLink(c.html, href, text), c.found) << c.html;
    EXPECT_EQ(href, c.href) << c.html;
    EXPECT_EQ(text, c.text) << c.html;
  }
}

// The lowercase "src=" must follow a blank, so upper case or a leading "src=" fails, and a failed
// search leaves src as it was.
TEST(FindSrc, CaseSensitiveAndNeedsABlank) {
  std::string src = "stale";
  EXPECT_TRUE(FindSrc("<img id=\"pic\" src=\"http://h/p/1.jpg\" />", src));
  EXPECT_EQ(src, "http://h/p/1.jpg");
  src = "stale";
  EXPECT_FALSE(FindSrc("<img SRC=\"x.jpg\">", src));
  EXPECT_FALSE(FindSrc("src=\"x.jpg\" ", src));
  EXPECT_EQ(src, "stale");
}

TEST(Attributes, Split) {
  std::vector<std::string> list;
  // Quotes are taken off values, and an attribute with no value is kept as its bare name.
  SplitAttributes(" href='/x.html' target=_blank nowrap", list);
  EXPECT_EQ(list, (std::vector<std::string>{"href=/x.html", "target=_blank", "nowrap"}));
  // The name is matched caselessly, blanks around "=" are allowed, and the quoted value is
  // trimmed. An unclosed quote takes the rest of the text.
  EXPECT_EQ(GetAttr("HREF = \" a \"", "href"), "a");
  EXPECT_EQ(GetAttr("title='unterminated", "title"), "unterminated");
}

TEST(HtmlHelpers, HostileInputStaysInBounds) {
  // Under AddressSanitizer any read past these inputs fails the test.
  std::string href, text, src;
  std::vector<std::string> list;
  // A 1 MiB href value and half a million unclosed "<a" openings check that no scan runs past the
  // end or goes quadratic. The results are ignored.
  const std::string big(1 << 20, 'a');
  std::string many;
  for (int i = 0; i < 1 << 19; ++i) many += "<a";
  for (const std::string& s : {std::string("<"), std::string("<a href='"), std::string("<a href=\""), std::string("='"),
                               std::string("a='"), std::string("</"), many, "<a href=" + big}) {
    FindLink(s, href, text);
    SplitAttributes(s, list);
    SplitUrl(s, list);
    JoinUrl("", "http://h/", s);
    FindSrc(s, src);
  }
}
