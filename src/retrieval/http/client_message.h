#ifndef TOSHOKAN_RETRIEVAL_HTTP_CLIENT_MESSAGE_H_
#define TOSHOKAN_RETRIEVAL_HTTP_CLIENT_MESSAGE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toshokan {

/// `text` as one printable line: control characters become spaces,
/// trailing spaces go.
std::string PrintableLine(std::string_view text);

/// Whether `text` is whole, well-formed UTF-8 (no overlong form, surrogate
/// or code point past U+10FFFF).
bool IsUtf8(std::string_view text);

/// `text` (a path, a value) fit to stand in a message of one line: every
/// control character (C0, DEL, and C1 where the text is UTF-8) becomes '?'.
/// Text that is not UTF-8 keeps its other bytes as they are.
std::string PrintableText(std::string_view text);

/// Text from the service (a system id, a reason phrase) as a line on stderr
/// may show it: every C0 control but TAB, DEL and every C1 control become
/// '?', so that it cannot drive the terminal a person reads. C1 is
/// U+0080..U+009F in UTF-8 text; in text that is not UTF-8 it is the bytes
/// 0x80..0x9F, as a terminal of a single-byte character set takes them.
std::string ServiceTextForMessage(std::string_view text);

/// The reason phrase of a status line (what follows the status code, maybe
/// with its line end) as a message shows it: its first 60 bytes, never
/// cutting a UTF-8 character, masked as ServiceTextForMessage masks, without
/// trailing spaces.
std::string ReasonPhraseForMessage(std::string_view phrase);

/// A text of the service (a reason phrase) fit to stand in a message of the
/// message language: in a Japanese message, which is UTF-8, the bytes of a
/// text that is not UTF-8 become '?'; an English message keeps them.
std::string ShownServiceText(std::string_view text);

/// True when the Content-Length fields of one head (each as it came, maybe a
/// list such as "12, 12") do not all give one number. Such a head leaves the
/// body's end unknown; either length could store a cut or a padded answer as
/// whole, so both HTTP clients refuse it.
bool ContentLengthsDisagree(const std::vector<std::string>& fields);

/// The fields of an answer's head that frame its body, each field as it
/// came (maybe a list such as "gzip, chunked").
struct FramingFields {
  std::vector<std::string> content_lengths;
  std::vector<std::string> content_encodings;
  std::vector<std::string> transfer_encodings;
};

/// Why the body framed by `fields` cannot be taken as the service's answer,
/// or nothing. A Content-Length must be decimal digits, and every one the
/// same number: a length read some other way, or either of two, could store
/// a cut or a padded answer as whole. The request asks for no coding, so a
/// content or transfer coding other than identity and chunked is refused
/// rather than undone: undoing it would store other bytes than the service
/// sent, of any size.
std::optional<std::string> FramingProblem(const FramingFields& fields);

/// The seconds a Retry-After value of whole seconds asks for; nothing for
/// any other form (an HTTP date is for the client to read).
std::optional<long> RetryAfterSeconds(std::string_view value);

/// An HTTP client's message made fit to show: one line, every address in it
/// without its query, and the application key of `address` nowhere.
std::string ScrubClientMessage(std::string_view message,
                               std::string_view address);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_HTTP_CLIENT_MESSAGE_H_
