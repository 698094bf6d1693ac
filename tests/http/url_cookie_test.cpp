#include <gtest/gtest.h>

#include "http/cookies.h"
#include "http/url.h"

using Params = std::vector<std::string>;

TEST(TMyUrl, Splits) {
  struct Case {
    std::string address;
    std::string host_port, host, document, path, query, ext;
    int port;
    Params params;
  } cases[] = {
      // No scheme: a relative link keeps empty fields and port 80.
      {"next.html", "", "", "", "", "", "", 80, {}},
      // Ends right after the host.
      {"scheme://srv", "srv", "srv", "/", "", "", "", 80, {}},
      {"scheme://srv:8080/d/p.JSP?a=1&&b=2", "srv:8080", "srv", "/d/p.JSP?a=1&&b=2", "/d/p.JSP", "a=1&&b=2", "jsp",
       8080, {"a=1", "", "b=2"}},
      // Cut at the "?": no leading "/".
      {"scheme://srv?x=1", "srv", "srv", "?x=1", "", "x=1", "", 80, {"x=1"}},
      {"scheme://srv:abc/", "srv:abc", "srv", "/", "/", "", "", 80, {}},
      // A dot in a folder name makes the rest the extension.
      {"http://h/a.b/c.jpg", "h", "h", "/a.b/c.jpg", "/a.b/c.jpg", "", "b/c.jpg", 80, {}},
      // The fragment is kept; https is not interpreted.
      {"https://h/p#frag", "h", "h", "/p#frag", "/p#frag", "", "", 80, {}},
      {"http://h/?a=1&", "h", "h", "/?a=1&", "/", "a=1&", "", 80, {"a=1"}},
      // A port out of the 32-bit range reads as 80; a large one is kept as written.
      {"http://h:99999999999/", "h:99999999999", "h", "/", "/", "", "", 80, {}},
      {"http://h:-5/", "h:-5", "h", "/", "/", "", "", -5, {}},
  };
  for (const Case& c : cases) {
    TMyUrl u;
    u.Parse(c.address);
    SCOPED_TRACE(c.address);
    EXPECT_EQ(u.Url, c.address);
    EXPECT_EQ(u.HostPort, c.host_port);
    EXPECT_EQ(u.Host, c.host);
    EXPECT_EQ(u.Document, c.document);
    EXPECT_EQ(u.Path, c.path);
    EXPECT_EQ(u.Query, c.query);
    EXPECT_EQ(u.FileExt, c.ext);
    EXPECT_EQ(u.Port, c.port);
    EXPECT_EQ(u.Params, c.params);
  }
  TMyUrl u;
  u.Parse("scheme://srv:8080/x");
  EXPECT_EQ(u.Protocol, "scheme");
  u.Clear();
  EXPECT_EQ(u.Port, -1);
  EXPECT_EQ(u.Document, "");
}

TEST(TCookieManager, StoresUpdatesAndBuildsTheHeaderPerHost) {
  TCookieManager jar;
  EXPECT_EQ(jar.BuildCookieHeader("h"), "");
  jar.AddSetCookie("sid=abc; path=/; Expires=Mon, 05 Jan 2009 13:04:05 GMT", "h");
  TCookieItem* sid = jar.Item(0);
  ASSERT_NE(sid, nullptr);
  EXPECT_EQ(sid->Name, "sid");
  EXPECT_EQ(sid->Value, "abc");
  EXPECT_EQ(sid->Path, "/");
  EXPECT_EQ(sid->Expires, "Mon, 05 Jan 2009 13:04:05 GMT");

  jar.AddSetCookie("b=2", "h");
  jar.AddSetCookie("SID=xyz", "H");  // same name whatever its case, same host: updated in place
  EXPECT_EQ(jar.Count(), 2);
  EXPECT_EQ(jar.BuildCookieHeader("h"), "SID=xyz; b=2");
  EXPECT_EQ(jar.Item(0)->Path, "");
  jar.AddSetCookie("SID=xyz", "h");
  EXPECT_EQ(jar.BuildCookieHeader("h"), "SID=xyz; b=2");

  jar.AddSetCookie("flag", "h");
  EXPECT_EQ(jar.BuildCookieHeader("h"), "SID=xyz; b=2; flag=");
  EXPECT_EQ(jar.IndexOf("FLAG", "h"), 2);
  EXPECT_EQ(jar.Item(3), nullptr);
  EXPECT_EQ(jar.Item(-1), nullptr);

  // Another host (or port) gets none of them, and keeps its own of the same name.
  EXPECT_EQ(jar.BuildCookieHeader("other"), "");
  EXPECT_EQ(jar.BuildCookieHeader("h:8080"), "");
  jar.AddSetCookie("sid=mine", "other");
  EXPECT_EQ(jar.BuildCookieHeader("other"), "sid=mine");
  EXPECT_EQ(jar.BuildCookieHeader("h"), "SID=xyz; b=2; flag=");
  jar.Clear();
  EXPECT_EQ(jar.BuildCookieHeader("h"), "");
}

TEST(TCookieManager, EachHostKeepsFiftyCookiesOfAtMostFourKiB) {
  TCookieManager jar;
  jar.AddSetCookie("big=" + std::string(TCookieManager::kMaxCookieBytes, 'x'), "h");  // ignored
  EXPECT_EQ(jar.Count(), 0);
  jar.AddSetCookie("session=1", "h");
  for (int i = 0; i < 60; ++i) jar.AddSetCookie("c" + std::to_string(i) + "=v", "h");
  jar.AddSetCookie("keep=1", "other");
  EXPECT_EQ(jar.Count(), TCookieManager::kMaxCookiesPerHost + 1);
  // The ones set longest ago made way: "session" and c0..c9.
  EXPECT_EQ(jar.IndexOf("session", "h"), -1);
  EXPECT_EQ(jar.IndexOf("c9", "h"), -1);
  EXPECT_GE(jar.IndexOf("c10", "h"), 0);
  EXPECT_GE(jar.IndexOf("keep", "other"), 0);
  // A cookie set again is the newest: it stays when the next one comes.
  jar.AddSetCookie("c10=again", "h");
  jar.AddSetCookie("new=1", "h");
  EXPECT_GE(jar.IndexOf("c10", "h"), 0);
  EXPECT_EQ(jar.IndexOf("c11", "h"), -1);
  // Set again, it keeps its place in the order.
  EXPECT_EQ(jar.BuildCookieHeader("h").rfind("c10=again; c12=v; ", 0), 0u);
}
