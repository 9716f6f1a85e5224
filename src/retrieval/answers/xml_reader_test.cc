#include "retrieval/answers/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/run_error.h"

namespace toshokan {
namespace {

// A source that hands out at most `step` bytes a call, so that every cut of
// the text between two reads is tried.
XmlSource SourceOf(std::string text, std::size_t step = 1 << 20) {
  auto offset = std::make_shared<std::size_t>(0);
  return [text = std::move(text), step, offset](char* buffer,
                                                std::size_t capacity) {
    std::size_t n = std::min({capacity, step, text.size() - *offset});
    std::memcpy(buffer, text.data() + *offset, n);
    *offset += n;
    return n;
  };
}

// The events as one line each: "<name a=v>", "</name>", "'text'", "END".
std::string Trace(const std::string& document, std::size_t step = 1 << 20) {
  std::unique_ptr<XmlReader> reader = OpenXmlReader(SourceOf(document, step));
  std::string trace;
  for (int guard = 0; guard < 1000; ++guard) {
    const XmlEvent& event = reader->Next();
    switch (event.kind) {
      case XmlEvent::Kind::kStartElement:
        trace += "<" + event.name;
        for (const XmlAttribute& a : event.attributes) {
          trace += " " + a.name + "=" + a.value;
        }
        trace += ">";
        break;
      case XmlEvent::Kind::kEndElement:
        trace += "</" + event.name + ">";
        break;
      case XmlEvent::Kind::kText:
        trace += "'" + event.text + "'";
        break;
      case XmlEvent::Kind::kEndOfDocument:
        return trace + "END";
    }
    trace += "\n";
  }
  return trace + "NO END";
}

TEST(XmlReaderTest, EventsOfDocuments) {
  struct Case {
    const char* document;
    const char* trace;
  } cases[] = {
      {"<a/>", "<a>\n</a>\nEND"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>x</a>\n",
       "<a>\n'x'\n</a>\nEND"},
      // Entities, character references and CDATA become one text.
      {"<a>1 &amp; 2 &#x3042;<![CDATA[<b>]]>&lt;</a>",
       "<a>\n'1 & 2 \xE3\x81\x82<b><'\n</a>\nEND"},
      // Attributes in order, their references resolved.
      {"<book isbn=\"4&quot;1\" x='y'><e/>t</book>",
       "<book isbn=4\"1 x=y>\n<e>\n</e>\n't'\n</book>\nEND"},
      // The declaration names another encoding; the text is UTF-8 anyway,
      // because it was converted before it got here.
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\xE5\x8D\x83</a>",
       "<a>\n'\xE5\x8D\x83'\n</a>\nEND"},
      {"<?xml version='1.0' encoding='EUC-JP' standalone='yes'?><a/>",
       "<a>\n</a>\nEND"},
      // Line ends inside text stay; the CR LF of the answer was made LF by
      // the parser, as XML says.
      {"<a>\r\n x \n</a>", "<a>\n'\n x \n'\n</a>\nEND"},
      {"<r:a xmlns:r=\"u\"><r:b/></r:a>",
       "<r:a xmlns:r=u>\n<r:b>\n</r:b>\n</r:a>\nEND"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trace(c.document), c.trace) << c.document;
    // Byte by byte: the text between two tags still comes as one event.
    EXPECT_EQ(Trace(c.document, 1), c.trace) << c.document;
  }
}

// What one platform's parser takes, the other's takes alike.
TEST(XmlReaderTest, ReferencesBeyondU0000FFFFAndSpaceBeforeTheRoot) {
  struct Case {
    const char* document;
    const char* trace;
  } cases[] = {
      // 𠮷 (U+20BB7), the only way a Shift_JIS answer can carry it.
      {"<a v=\"&#x20BB7;\">&#x20bb7;&#134071;&#x3042;</a>",
       "<a v=\xF0\xA0\xAE\xB7>\n'\xF0\xA0\xAE\xB7\xF0\xA0\xAE\xB7\xE3\x81\x82'\n</a>\nEND"},
      {"<a>&#x1F600;<![CDATA[&#x20BB7;]]><!-- &#x20BB7; --></a>",
       "<a>\n'\xF0\x9F\x98\x80&#x20BB7;'\n</a>\nEND"},
      {"\r\n  <a>x</a>\n", "<a>\n'x'\n</a>\nEND"},
      {"\n<!-- cached -->\n<a/>", "<a>\n</a>\nEND"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trace(c.document), c.trace) << c.document;
    EXPECT_EQ(Trace(c.document, 1), c.trace) << c.document;
  }
  // A declaration must stand first, and a reference name a character.
  for (const char* document : {"\n<?xml version=\"1.0\"?><a/>", "<a>&#x110000;</a>"}) {
    EXPECT_THROW(Trace(document), XmlSyntaxError) << document;
  }
}

TEST(AstralReferenceWriterTest, ReferencesBeyondU0000FFFFBecomeTheirCharacters) {
  struct Case {
    std::string text;
    std::string written;
  } cases[] = {
      {"<a b='&#x20BB7;'>&#134071;&#x0020BB7;</a>",
       "<a b='\xF0\xA0\xAE\xB7'>\xF0\xA0\xAE\xB7\xF0\xA0\xAE\xB7</a>"},
      // Left for the parser: within 16 bits, an entity.
      {"&#x3042;&#65;&amp;&undefined;", "&#x3042;&#65;&amp;&undefined;"},
      // Sections whose text is no markup.
      {"<![CDATA[&#x20BB7;]]>&#x20BB7;<!--&#x20BB7;-->&#x20BB7;<?p &#x20BB7;?>",
       "<![CDATA[&#x20BB7;]]>\xF0\xA0\xAE\xB7<!--&#x20BB7;-->\xF0\xA0\xAE\xB7<?p &#x20BB7;?>"},
      {"<![CDATA[ never ended &#x20BB7;", "<![CDATA[ never ended &#x20BB7;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Cut into two pieces at every place, and byte by byte.
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      AstralReferenceWriter writer;
      std::string written = writer.Feed(std::string_view(c.text).substr(0, cut), false);
      written += writer.Feed(std::string_view(c.text).substr(cut), true);
      EXPECT_EQ(written, c.written) << cut;
    }
    AstralReferenceWriter writer;
    std::string written;
    for (char ch : c.text) written += writer.Feed(std::string_view(&ch, 1), false);
    written += writer.Feed("", true);
    EXPECT_EQ(written, c.written);
  }
}

TEST(AstralReferenceWriterTest, AnAmpersandThatBeginsNoReferenceIsRefused) {
  for (const char* text : {"<a>R&D</a>", "<a b='&#x;'/>", "<a>&#;</a>", "<a>&#x20BB7</a>",
                           "<a>&#xZ;</a>", "<a>& amp;</a>", "<a>x\n y &</a>",
                           // No character XML allows.
                           "<a>&#x110000;</a>", "<a>&#99999999999;</a>", "<a>&#xD800;</a>",
                           "<a>&#0;</a>", "<a>&#x1;</a>", "<a>&#xFFFE;</a>"}) {
    SCOPED_TRACE(text);
    AstralReferenceWriter writer;
    EXPECT_THROW(writer.Feed(text, true), XmlSyntaxError);
  }
  AstralReferenceWriter writer;
  writer.Feed("<a>\n<b>x</b>\n", false);
  try {
    writer.Feed("  R&D</a>", true);
    FAIL() << "no error";
  } catch (const XmlSyntaxError& error) {
    // Where the reference breaks, as the other platform's parser says.
    EXPECT_EQ(error.line(), 3u);
    EXPECT_EQ(error.column(), 6u);
  }
  // Where no reference is read, an '&' is text.
  EXPECT_EQ(AstralReferenceWriter().Feed("<!-- R&D --><![CDATA[&]]><?p &?>", true),
            "<!-- R&D --><![CDATA[&]]><?p &?>");
}

TEST(DropSpaceBeforeRootTest, Cases) {
  struct Case {
    const char* head;
    bool complete;
    bool settled;
    const char* after;
  } cases[] = {
      {"\r\n <a/>", false, true, "<a/>"},
      {"<a/>", false, true, "<a/>"},
      {"\n <!-- c --><a/>", false, true, "<!-- c --><a/>"},
      // White space before a declaration is the parser's to refuse.
      {"\n<?xml version=\"1.0\"?><a/>", false, true, "\n<?xml version=\"1.0\"?><a/>"},
      {"\n<?xml-stylesheet href=\"s\"?><a/>", false, true, "<?xml-stylesheet href=\"s\"?><a/>"},
      {"\n<?xm", false, false, "\n<?xm"},
      {"\n<?xm", true, true, "<?xm"},
      {"\n ", false, false, "\n "},
      {"\n ", true, true, "\n "},
  };
  for (const Case& c : cases) {
    std::string head = c.head;
    EXPECT_EQ(DropSpaceBeforeRoot(head, c.complete), c.settled) << c.head;
    EXPECT_EQ(head, c.after) << c.head;
  }
}

TEST(XmlReaderTest, TheEndRepeats) {
  std::unique_ptr<XmlReader> reader = OpenXmlReader(SourceOf("<a/>"));
  for (int i = 0; i < 2; ++i) reader->Next();
  EXPECT_EQ(reader->Next().kind, XmlEvent::Kind::kEndOfDocument);
  EXPECT_EQ(reader->Next().kind, XmlEvent::Kind::kEndOfDocument);
}

TEST(XmlReaderTest, DocumentsThatAreNotWellFormed) {
  const char* documents[] = {
      "<a><b>x</a>",                           // mismatched tag
      "<a>",                                   // never closed
      "",                                      // no element at all
      "<a/><b/>",                              // two document elements
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",  // a DTD is refused
      "<a>R&D</a>",                            // an '&' that begins no reference
      "<a>&#x110000;</a>",                     // no character
      "<a>&#xD800;&#x1;</a>",                  // none XML allows
  };
  for (const char* document : documents) {
    EXPECT_THROW(Trace(document), XmlSyntaxError) << document;
    EXPECT_THROW(Trace(document, 3), XmlSyntaxError) << document;
  }
}

TEST(XmlReaderTest, AFaultTellsWhere) {
  try {
    Trace("<a>\n<b>\n</c>\n</a>");
    FAIL() << "no error";
  } catch (const XmlSyntaxError& error) {
    EXPECT_EQ(error.line(), 3u);
  }
}

TEST(XmlReaderTest, AFailingSourceFailsTheRead) {
  int calls = 0;
  std::unique_ptr<XmlReader> reader =
      OpenXmlReader([&](char* buffer, std::size_t) -> std::size_t {
        if (++calls > 1) throw RunError(kExitLocalFile, "cannot read");
        std::memcpy(buffer, "<a><b>", 6);
        return 6;
      });
  try {
    for (int guard = 0; guard < 100; ++guard) reader->Next();
    FAIL() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.status(), kExitLocalFile);
  }
}

TEST(XmlReaderTest, ALongDocumentIsReadAsItComes) {
  // When a library's text arrives, the reader has read little past it; and
  // the text is whole, wherever the reads cut a character.
  const int count = 20000;
  std::string document = "<Libraries>";
  std::vector<std::size_t> text_end;
  std::vector<std::string> texts_wanted;
  for (int i = 0; i < count; ++i) {
    texts_wanted.push_back("横浜市港北図書館" + std::to_string(i));
    document += "<Library><formal>" + texts_wanted.back();
    text_end.push_back(document.size());
    document += "</formal></Library>";
  }
  document += "</Libraries>";
  std::size_t offset = 0;
  std::unique_ptr<XmlReader> reader =
      OpenXmlReader([&](char* buffer, std::size_t capacity) {
        std::size_t n = std::min(capacity, document.size() - offset);
        std::memcpy(buffer, document.data() + offset, n);
        offset += n;
        return n;
      });
  std::size_t texts = 0;
  std::size_t most_ahead = 0;
  for (;;) {
    const XmlEvent& event = reader->Next();
    if (event.kind == XmlEvent::Kind::kEndOfDocument) break;
    if (event.kind != XmlEvent::Kind::kText) continue;
    ASSERT_LT(texts, text_end.size());
    ASSERT_EQ(event.text, texts_wanted[texts]);
    most_ahead = std::max(most_ahead, offset - text_end[texts]);
    ++texts;
  }
  EXPECT_EQ(texts, text_end.size());
  EXPECT_GT(document.size(), std::size_t{512 * 1024});
  EXPECT_LT(most_ahead, std::size_t{256 * 1024});
}

TEST(XmlReaderTest, TokensOfManyPiecesAreReadWhole) {
  // An attribute, a comment and a text, each far longer than a piece the
  // reader asks for, and small events after each.
  const std::string value(5 << 20, 'v');
  const std::string text(3 << 20, 't');
  const std::string document = "<a x=\"" + value + "\"><b/><!--" +
                               std::string(3 << 20, 'c') + "--><c>" + text +
                               "</c><d/></a>";
  const std::string trace = "<a x=" + value + ">\n<b>\n</b>\n<c>\n'" + text +
                            "'\n</c>\n<d>\n</d>\n</a>\nEND";
  for (std::size_t step : {std::size_t{4096}, std::size_t{1} << 20}) {
    SCOPED_TRACE(step);
    EXPECT_TRUE(Trace(document, step) == trace);
  }
}

TEST(RenameDeclaredEncodingTest, Cases) {
  struct Case {
    const char* head;
    bool complete;
    bool settled;
    const char* after;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>", false, true,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
      {"<?xml version='1.0' encoding = 'euc-jp' standalone='no'?>", false, true,
       "<?xml version='1.0' encoding = 'UTF-8' standalone='no'?>"},
      {"<?xml version=\"1.0\"?><a encoding=\"x\"/>", false, true,
       "<?xml version=\"1.0\"?><a encoding=\"x\"/>"},
      {"<a/>", false, true, "<a/>"},
      {"<?xml-stylesheet href=\"s\"?><a/>", false, true,
       "<?xml-stylesheet href=\"s\"?><a/>"},
      // Not yet decidable: wait for more, unless no more comes.
      {"<?x", false, false, "<?x"},
      {"<?x", true, true, "<?x"},
      {"<?xml version=\"1.0\" enc", false, false, "<?xml version=\"1.0\" enc"},
      {"<?xml version=\"1.0\" enc", true, true, "<?xml version=\"1.0\" enc"},
      {"", false, false, ""},
      {"", true, true, ""},
  };
  for (const Case& c : cases) {
    std::string head = c.head;
    EXPECT_EQ(RenameDeclaredEncoding(head, c.complete), c.settled) << c.head;
    EXPECT_EQ(head, c.after) << c.head;
  }
}

}  // namespace
}  // namespace toshokan
