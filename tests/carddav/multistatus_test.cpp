// The multistatus reader on answers as servers spell them (any prefixes, a default namespace,
// removals, properties a propstat says are missing) and the URLs the sync makes from hrefs.
#include "carddav/multistatus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "carddav/url.h"
#include "platform/xml.h"

namespace nw::carddav {
namespace {

TEST(Multistatus, ReadsItemsWhateverThePrefixes) {
  const std::string xml =
      "<?xml version='1.0'?>\n"
      "<x:multistatus xmlns:x='DAV:' xmlns:card='urn:ietf:params:xml:ns:carddav'>"
      "<x:response><x:href>/u/book/a%40b.vcf</x:href>"
      "<x:propstat><x:prop><x:getetag>\"e1\"</x:getetag>"
      "<card:address-data>BEGIN:VCARD&#13;\nFN:A &amp; B\nEND:VCARD</card:address-data>"
      "</x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat>"
      "<x:propstat><x:prop><x:displayname>never</x:displayname></x:prop>"
      "<x:status>HTTP/1.1 404 Not Found</x:status></x:propstat></x:response>"
      "<response xmlns='DAV:'><href>/u/book/gone.vcf</href>"
      "<status>HTTP/1.1 404 Not Found</status></response>"
      "<x:response><x:href>/u/book/</x:href><x:propstat><x:prop><x:resourcetype>"
      "<x:collection/><card:addressbook/></x:resourcetype>"
      "<x:current-user-principal><x:href>/u/</x:href></x:current-user-principal>"
      "</x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>"
      "<x:sync-token>http://example.org/sync/7</x:sync-token></x:multistatus>";
  std::string error;
  const std::optional<Multistatus> read = read_multistatus(xml, &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->items.size(), 3u);
  EXPECT_EQ(read->sync_token, "http://example.org/sync/7");
  const DavItem& card = read->items[0];
  EXPECT_EQ(card.href, "/u/book/a%40b.vcf");
  EXPECT_EQ(card.etag, "\"e1\"");
  EXPECT_TRUE(card.has_data);
  EXPECT_EQ(card.address_data, "BEGIN:VCARD\r\nFN:A & B\nEND:VCARD");
  EXPECT_EQ(card.display_name, "");  // its propstat said 404
  EXPECT_EQ(read->items[1].status, 404);
  EXPECT_TRUE(read->items[2].collection && read->items[2].address_book);
  EXPECT_EQ(read->items[2].principal, "/u/");
  // Read as it arrives, a byte at a time: each response handed on whole, the same.
  std::vector<DavItem> items;
  MultistatusReader pieces([&items](DavItem&& item) { items.push_back(std::move(item)); });
  for (const char c : xml) ASSERT_TRUE(pieces.feed(std::string_view(&c, 1), &error)) << error;
  ASSERT_TRUE(pieces.finish(&error)) << error;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].address_data, card.address_data);
  EXPECT_EQ(items[0].etag, card.etag);
  EXPECT_EQ(items[1].status, 404);
  EXPECT_EQ(items[2].principal, "/u/");
  EXPECT_EQ(pieces.sync_token(), read->sync_token);
  EXPECT_FALSE(read_multistatus("<d:multistatus xmlns:d='DAV:'>", &error));
  EXPECT_NE(error.find("not XML at line 1"), std::string::npos) << error;
  // Well-formed XML of another kind is no answer at all, not one of an empty collection.
  for (const char* other : {"<html><body>Service unavailable</body></html>",
                            "<d:error xmlns:d='DAV:'><d:valid-sync-token/></d:error>",
                            "<multistatus><response/></multistatus>"}) {
    error.clear();
    EXPECT_FALSE(read_multistatus(other, &error)) << other;
    EXPECT_NE(error.find("not a multistatus answer"), std::string::npos) << error;
  }
}

// An answer nested 200,000 elements deep inside a prop is read whole and in one pass: asking
// whether the reading is inside a prop or a propstat walked every open element, so that this
// answer took minutes.
TEST(Multistatus, ADeeplyNestedAnswerIsReadInOnePass) {
  constexpr int depth = 200000;
  std::string xml =
      "<d:multistatus xmlns:d='DAV:'><d:response><d:href>/a.vcf</d:href>"
      "<d:propstat><d:prop>";
  for (int k = 0; k < depth; ++k) xml += "<d:x>";
  for (int k = 0; k < depth; ++k) xml += "</d:x>";
  xml +=
      "<d:getetag>\"e\"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
      "</d:propstat></d:response></d:multistatus>";
  std::string error;
  const std::optional<Multistatus> read = read_multistatus(xml, &error);
#ifdef _WIN32
  // XmlLite keeps its own limit of 256 levels: the answer is refused whole, with its reason.
  ASSERT_FALSE(read);
  EXPECT_TRUE(error.starts_with("not XML at line 1")) << error;
#else
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->items.size(), 1u);
  EXPECT_EQ(read->items[0].etag, "\"e\"");
#endif
}

// The events of a document, one line each, from pieces of `piece` bytes; text that came in
// several pieces is one line, so that the readers compare.
std::string events_of(const std::string& xml, size_t piece, std::string* error) {
  std::vector<std::string> events;
  const auto element = [&events](char mark) {
    return [&events, mark](std::string_view space, std::string_view local) {
      events.push_back(mark + std::string(space) + " " + std::string(local));
    };
  };
  platform::XmlReader reader(
      platform::XmlHandlers{element('<'), element('>'), [&events](std::string_view text) {
                              if (events.empty() || events.back()[0] != '\'')
                                events.emplace_back("'");
                              events.back().append(text);
                            }});
  bool read = true;
  for (size_t at = 0; read && at < xml.size(); at += piece) {
    read = reader.feed(std::string_view(xml).substr(at, piece), error);
  }
  if (read) reader.finish(error);
  std::string lines;
  for (const std::string& event : events) lines += event + "\n";
  return lines;
}

TEST(XmlReader, NamesTextAndRefusalsAlikeOnEverySystem) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<d:multistatus xmlns:d=\"DAV:\"><d:a/><b xmlns=\"urn:x\">Z\xc3\xbcrich &lt;&amp;&gt; "
      "\xe2\x82\xac<![CDATA[<raw & kept>]]></b><c>CR&#x0d;LF&#10;TAB&#9;<![CDATA[&#13;]]></c>"
      "</d:multistatus>";
  const std::string wanted =
      "<DAV: multistatus\n<DAV: a\n>DAV: a\n<urn:x b\n'Z\xc3\xbcrich <&> \xe2\x82\xac<raw & "
      "kept>\n>urn:x b\n< c\n'CR\rLF\nTAB\t&#13;\n> c\n>DAV: multistatus\n";
  for (const size_t piece : {xml.size(), size_t{7}, size_t{1}}) {
    SCOPED_TRACE(piece);
    std::string error;
    EXPECT_EQ(events_of(xml, piece, &error), wanted);
    EXPECT_EQ(error, "");
  }
  const struct {
    std::string xml;
    std::string error;
  } refused[] = {
      {"<a><b></a>", "not XML at line 1"},
      {"<a>\n\n<b>", "not XML at line "},
      {"", "not XML at line "},
      // No DTD is read, so no entity of one is expanded or fetched.
      {"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", "not XML at line 1"},
      {"<!DOCTYPE a [<!ENTITY x \"xx\">]><a>&x;</a>", "not XML at line 1"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.xml);
    std::string error;
    const std::string events = events_of(c.xml, c.xml.size(), &error);
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    EXPECT_EQ(events.find("xx"), std::string::npos);
  }
}

TEST(Urls, NamesOriginsAndResolution) {
  // One spelling a name, however the server encodes it.
  EXPECT_EQ(member_name("/u/book/a%40b.vcf"), "a@b.vcf");
  EXPECT_EQ(member_name("http://h/u/book/%7Ex%2fy.vcf"), "~x%2Fy.vcf");
  EXPECT_EQ(member_name("/u/book/a b.vcf"), "a%20b.vcf");
  EXPECT_EQ(member_name("/u/book/"), "");
  EXPECT_EQ(origin_of("HTTPS://Host.example:443/dav/"), "https://host.example");
  EXPECT_EQ(origin_of("http://127.0.0.1:5232"), "http://127.0.0.1:5232");
  EXPECT_EQ(origin_of("ftp://host/"), "");
  EXPECT_EQ(origin_of("host/dav"), "");
  EXPECT_EQ(resolve("http://h:1/a/b/", "/c/"), "http://h:1/c/");
  EXPECT_EQ(resolve("http://h:1/a/b/", "c/"), "http://h:1/a/b/c/");
  EXPECT_EQ(resolve("http://h:1", "c"), "http://h:1/c");
  EXPECT_EQ(resolve("http://h:1/a/", "https://o/x"), "https://o/x");
}

}  // namespace
}  // namespace nw::carddav
