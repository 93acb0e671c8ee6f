/*
 * Carries the outcome of an analysis across the process boundary as JSON, in both directions. The
 * writing side picks the key by success or failure and folds the error kind into a number; the
 * reading side walks the text once with AnswerParser and then turns the number back into an error.
 * The parser's methods share one reader and its position, so each has to consume exactly its own
 * part of the text before the next one runs.
 */
#include "core/reports/link_answer.hpp"

#include <array>

#include "core/base/json_record.hpp"
#include "core/base/json_writer.hpp"

namespace kovra {
namespace {

// The callbacks get a field as its position in these arrays: 0 is links or target, 1 is notes or
// source. Reordering the names without the callbacks would swap the contents.
constexpr std::array<std::string_view, 2> kReportFields{"links", "notes"};
constexpr RecordSchema kReportSchema{"struct Report", kReportFields, 0, 2};
constexpr std::array<std::string_view, 2> kLinkFields{"target", "source"};
constexpr RecordSchema kLinkSchema{"struct Link", kLinkFields, 0, 2};

// These numbers have to agree with the ones link_worker_result tests. An error of any other kind
// loses its kind here and keeps only its message.
std::uint8_t failure_code(ErrorKind kind) {
  if (kind == ErrorKind::PasswordRequired) return 1;
  if (kind == ErrorKind::WrongPassword) return 2;
  return 0;
}

class AnswerParser {
 public:
  explicit AnswerParser(std::string_view text) : in_(text) {}

  JsonResult<LinkWorkerAnswer> parse() {
    JsonReader& reader = in_.reader();
    // Peeking consumes nothing, so a malformed start gives the reader's own error, while a
    // well-formed value of another type gives a type error.
    if (const auto kind = reader.peek(); !kind || *kind != JsonKind::Object) {
      if (!kind) return std::unexpected(kind.error());
      return std::unexpected(in_.type_error("enum with the variant `Ok` or `Err`").error());
    }
    if (auto status = reader.begin_object(); !status) return std::unexpected(status.error());
    bool first = true;
    std::string key;
    const auto more = reader.next_member(first, key);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.error("expected the variant `Ok` or `Err`"));
    auto answer = read_variant(key);
    if (!answer) return answer;
    // The same `first` flag goes into this second call, which has to find the closing brace.
    // {"Ok":…,"Err":…} is refused here although its first value was read without error.
    const auto extra = reader.next_member(first, key);
    if (!extra) return std::unexpected(extra.error());
    if (*extra) return std::unexpected(reader.error("expected only one variant, `Ok` or `Err`"));
    if (auto end = in_.finish(); !end) return std::unexpected(end.error());
    return answer;
  }

 private:
  JsonResult<LinkWorkerAnswer> read_variant(const std::string& key) {
    if (key == "Ok") {
      Report report;
      auto status = in_.read_record(kReportSchema, report, [this](Report& r, std::size_t field) {
        return field == 0 ? read_links(r) : read_notes(r);
      });
      if (!status) return std::unexpected(status.error());
      return report;
    }
    if (key == "Err") return read_failure();
    return std::unexpected(in_.reader().error("unknown variant `" + json_excerpt(key) + "`, expected `Ok` or `Err`"));
  }

  JsonStatus read_links(Report& report) {
    return in_.read_sequence([this, &report] {
      Link link;
      auto status = in_.read_record(kLinkSchema, link, [this](Link& l, std::size_t field) {
        return in_.read_text(field == 0 ? l.target : l.source);
      });
      // Appended only once the whole record was read, so a link that failed halfway does not enter
      // the report.
      if (status) report.links.push_back(std::move(link));
      return status;
    });
  }

  JsonStatus read_notes(Report& report) {
    return in_.read_sequence([this, &report] {
      std::string note;
      auto status = in_.read_text(note);
      if (status) report.notes.push_back(std::move(note));
      return status;
    });
  }

  // [code, message]: exactly two elements.
  JsonResult<LinkWorkerAnswer> read_failure() {
    JsonReader& reader = in_.reader();
    if (const auto kind = reader.peek(); !kind || *kind != JsonKind::Array) {
      if (!kind) return std::unexpected(kind.error());
      return std::unexpected(in_.type_error("a tuple of size 2").error());
    }
    if (auto status = reader.begin_array(); !status) return std::unexpected(status.error());
    LinkWorkerFailure failure;
    bool first = true;
    // Rounds 0 and 1 read the code and the message; round 2 has to find the end. [1] fails in
    // round 1 because nothing follows, and [0,"x",5] fails in round 2 because something does.
    for (std::size_t element = 0;; ++element) {
      const auto more = reader.next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more && element == 2) return failure;
      if (!*more || element == 2) return std::unexpected(reader.error("invalid length, expected a tuple of size 2"));
      auto status = element == 0 ? in_.read_unsigned(failure.code) : in_.read_text(failure.message);
      if (!status) return std::unexpected(status.error());
    }
  }

  JsonRecordReader in_;
};

}  // namespace

std::string write_link_worker_answer(const Result<Report>& result) {
  std::string out;
  JsonObjectWriter answer = json_begin_object(out);
  if (result) {
    json_write_key(answer, "Ok");
    write_report_json(*result, out);
  } else {
    json_write_key(answer, "Err");
    // The array is put together by hand around the message, so a wrong password gives
    // {"Err":[2,"…"]}.
    out += '[' + std::to_string(failure_code(result.error().kind())) + ',';
    json_append_string(out, result.error().message());
    out += ']';
  }
  json_end_object(answer);
  return out;
}

JsonResult<LinkWorkerAnswer> parse_link_worker_answer(std::string_view text) { return AnswerParser(text).parse(); }

Result<Report> link_worker_result(std::string_view text) {
  auto answer = parse_link_worker_answer(text);
  if (!answer) return std::unexpected(CoreError::invalid_input(std::move(answer.error())));
  if (auto* report = std::get_if<Report>(&*answer)) return std::move(*report);
  const auto& failure = std::get<LinkWorkerFailure>(*answer);
  // For codes 1 and 2 the transmitted message is dropped, because the kind alone rebuilds the
  // error. A number failure_code does not write, such as 7, falls through to the last line and
  // keeps its message.
  if (failure.code == 1) return std::unexpected(CoreError::password_required());
  if (failure.code == 2) return std::unexpected(CoreError::wrong_password());
  return std::unexpected(CoreError::invalid_input(failure.message));
}

}  // namespace kovra
