#include "http/connection.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request_target.h"

namespace http {
namespace {

// A connection waiting for its next request keeps no more than this.
constexpr std::size_t kIdleReadBytes = 1024;
constexpr std::size_t kReadBytes = 16 * 1024;
// What a connection costs besides its buffers: the object, its socket and
// the I/O loop's record of it.
constexpr std::size_t kConnectionBytes = 1024;
// What one parsed header field costs beyond its own bytes: the parser keeps
// each field in a node of its own, and so does the request handed to a
// worker.
constexpr std::size_t kFieldBytes = 96;
// Fields of one request at most, its header's and its chunked trailer's
// together (431 beyond): 64 KiB of tiny fields would otherwise cost the
// parser twenty times their size.
constexpr std::size_t kMaxFields = 100;
// What one write gives the socket at most: the system takes no more than it
// has room for, and no system call is handed the whole of a large answer.
constexpr std::size_t kWritePieceBytes = 256 * 1024;
// What a client that never reads may still take of its answer once the
// socket has first been full: the rest of its receive buffer, filled as what
// the socket holds goes out. A client that takes more reads.
constexpr std::size_t kClientBufferBytes = 1 << 20;
// Empty lines ignored before a request line (RFC 9112, section 2.2).
constexpr std::size_t kMaxEmptyLines = 8;
// After an answer that ends the connection, what the client still sends is
// read and dropped, up to this much or this long, so that closing does not
// reset the connection before the client has read the answer.
constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(5);

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lowered;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The transfer codings of every Transfer-Encoding field, in order, lower case.
std::vector<std::string> TransferCodings(const beast::http::request_parser<DiscardedBody>::value_type& request) {
  std::vector<std::string> codings;
  const auto [first, last] = request.equal_range(beast::http::field::transfer_encoding);
  for (auto field = first; field != last; ++field) {
    std::string_view value = field->value();
    while (!value.empty()) {
      const size_t comma = value.find(',');
      const std::string_view coding = Trimmed(value.substr(0, comma));
      // Parameters ("gzip;q=1") do not change the coding's name.
      if (!coding.empty()) codings.push_back(Lowered(Trimmed(coding.substr(0, coding.find(';')))));
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
  }
  return codings;
}

std::string_view Buffered(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

}  // namespace

// An answer and the serializer that writes it a piece at a time.
struct Connection::Outgoing {
  beast::http::response<beast::http::string_body> message;
  beast::http::response_serializer<beast::http::string_body> serializer{message};
};

// The copy of a request that a worker is to serve. The connection takes it
// back when it closes, so that a request queued for a client that has gone
// holds nothing until a worker comes to it, and is not served.
struct Connection::Handed {
  std::mutex mutex;
  std::optional<Request> request;
  std::string rawQuery;
};

Connection::Connection(tcp::socket socket, ServingContext& context)
    : socket_(std::move(socket)), context_(context), buffer_(context.limits.maxReadBufferBytes) {
  // Writes take what the socket has room for and return (Write).
  beast::error_code ignored;
  socket_.non_blocking(true, ignored);
}

Connection::~Connection() = default;

void Connection::Start() {
  context_.table.Add(*this);
  if (ChargeOrClose()) ContinueOrClose();
}

void Connection::Close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  socket_.close(ignored);
  if (lingerTimer_) lingerTimer_->cancel();
  Leave();
  ReleaseMemory();
  context_.roomChanged();
}

// What a closed connection still holds until its pending operations end is
// its object and the buffer of a pending read, which the system may still
// fill.
void Connection::ReleaseMemory() {
  if (handed_) {
    std::lock_guard lock(handed_->mutex);
    handed_->request.reset();
    handed_->rawQuery = std::string();
  }
  handed_.reset();
  parser_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (!reading_) incoming_ = std::vector<char>();
  FinishAnswer();
}

// Answers what is already buffered (a pipelined request) before reading on.
void Connection::ContinueOrClose() {
  switch (ParseOrRefuse()) {
    case Parsed::kComplete: return Dispatch();
    case Parsed::kStopped: return;
    case Parsed::kNeedMore: break;
  }
  // The stream ended before a whole request: every one before it is answered.
  if (peerDone_) return Close();
  if (continueWanted_) return SendContinue();
  ReadOrRefuse();
}

void Connection::ReadOrRefuse() {
  if (reading_ || peerDone_ || closed_) return;
  if (buffer_.size() == 0) buffer_.shrink_to_fit();
  const std::size_t room = buffer_.max_size() - buffer_.size();
  if (room == 0) {
    // A chunk-size line or trailer longer than the whole buffer; while a
    // request is in progress, what follows it waits for its answer.
    if (state_ == State::kReading) Refuse(beast::http::status::bad_request);
    return;
  }
  // Small reads while waiting for a request keep idle connections small;
  // what follows a request, or is drained, comes in larger ones.
  const bool waiting = buffer_.size() == 0 && state_ != State::kClosing;
  const std::size_t wanted = std::min(room, waiting ? kIdleReadBytes : kReadBytes);
  // Read apart from the buffer: the parser consumes from it while the read
  // is pending.
  if (incoming_.size() != wanted) incoming_ = std::vector<char>(wanted);
  reading_ = true;
  socket_.async_read_some(
      net::buffer(incoming_),
      [self = shared_from_this()](const beast::error_code& error, std::size_t bytes) { self->OnRead(error, bytes); });
}

void Connection::OnRead(const beast::error_code& error, std::size_t bytes) {
  reading_ = false;
  if (closed_) {
    incoming_ = std::vector<char>();
    return;
  }
  if (error == net::error::eof) {
    peerDone_ = true;  // it may still read what it asked for
  } else if (error) {
    return Close();  // a reset or a failed socket: the client has gone
  } else {
    buffer_.commit(net::buffer_copy(buffer_.prepare(bytes), net::buffer(incoming_.data(), bytes)));
    context_.table.Heard(*this);
  }
  switch (state_) {
    case State::kClosing:
      drained_ += buffer_.size();
      buffer_.consume(buffer_.size());
      if (peerDone_ || drained_ >= kDrainBytes) return Close();
      return ReadOrRefuse();
    case State::kHandling:
    case State::kWriting:
      // Kept for after the answer; reading on notices a client that goes.
      if (ChargeOrClose()) ReadOrRefuse();
      return;
    case State::kReading:
      // With a 100 Continue being written, its completion goes on.
      if (ChargeOrClose() && !writing_) ContinueOrClose();
      return;
  }
}

Connection::Parsed Connection::ParseOrRefuse() {
  // From its first byte a request has its age (at the cap), leading empty
  // lines included.
  if (buffer_.size() > 0) context_.table.RequestBegan(*this);
  if (!parser_) {
    std::string_view data = Buffered(buffer_);
    std::size_t skipped = 0;
    while (emptyLines_ <= kMaxEmptyLines) {
      const std::string_view rest = data.substr(skipped);
      const std::size_t length = rest.starts_with('\n') ? 1 : rest.starts_with("\r\n") ? 2 : 0;
      if (length == 0) break;
      skipped += length;
      ++emptyLines_;
    }
    buffer_.consume(skipped);
    if (emptyLines_ > kMaxEmptyLines) {
      Refuse(beast::http::status::bad_request);
      return Parsed::kStopped;
    }
    // Nothing, or what may be the start of one more empty line.
    if (buffer_.size() == 0 || Buffered(buffer_) == "\r") return Parsed::kNeedMore;
    parser_.emplace();
    // Not eager until the header is done, so that the header's lines can be
    // told from the body's.
    parser_->eager(false);
    parser_->header_limit(static_cast<std::uint32_t>(context_.limits.maxHeaderBytes));
    parser_->body_limit(context_.limits.maxBodyBytes);
    headerBytes_ = 0;
    headerLines_ = 0;
    headerFields_ = 0;
    framingChecked_ = false;
  }
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code error;
    const bool hadHeader = parser_->is_header_done();
    std::size_t used = 0;
    try {
      used = parser_->put(buffer_.data(), error);
    } catch (const std::length_error&) {
      // A trailer field longer than the parser keeps (64 KiB): the header
      // limit keeps a header's fields below that, a trailer's only this.
      Refuse(beast::http::status::request_header_fields_too_large);
      return Parsed::kStopped;
    }
    if (error == beast::http::error::header_limit) {
      // The parser takes the request line as soon as it is whole; until
      // then the buffer holds no line end.
      const bool lineEnded = headerBytes_ > 0 || Buffered(buffer_).find('\n') < context_.limits.maxHeaderBytes;
      Refuse(lineEnded ? beast::http::status::request_header_fields_too_large : beast::http::status::uri_too_long);
      return Parsed::kStopped;
    }
    if (error == beast::http::error::body_limit) {
      Refuse(beast::http::status::payload_too_large);
      return Parsed::kStopped;
    }
    if (error && error != beast::http::error::need_more) {
      Refuse(beast::http::status::bad_request);
      return Parsed::kStopped;
    }
    if (!hadHeader) {
      const std::string_view header = Buffered(buffer_).substr(0, used);
      headerBytes_ += used;
      headerLines_ += static_cast<std::size_t>(std::count(header.begin(), header.end(), '\n'));
    }
    buffer_.consume(used);
    if (!hadHeader) {
      // The request line's line feed, and the empty line's once the header is done.
      const std::size_t fields =
          headerLines_ - std::min(headerLines_, std::size_t{parser_->is_header_done() ? 2u : 1u});
      if (fields > kMaxFields) {
        Refuse(beast::http::status::request_header_fields_too_large);
        return Parsed::kStopped;
      }
    }
    if (parser_->is_header_done() && !framingChecked_) {
      if (!CheckFramingOrRefuse()) return Parsed::kStopped;
      parser_->eager(true);
    }
    if (parser_->is_done() && parser_->chunked() && !CheckTrailerOrRefuse()) return Parsed::kStopped;
    if (error == beast::http::error::need_more || used == 0) break;
  }
  if (!ChargeOrClose()) return Parsed::kStopped;
  return parser_->is_done() ? Parsed::kComplete : Parsed::kNeedMore;
}

// The parser takes a Transfer-Encoding whose last coding is not "chunked"
// as a request without a body, and would read the body as the next request.
bool Connection::CheckFramingOrRefuse() {
  framingChecked_ = true;
  const auto& request = parser_->get();
  headerFields_ = static_cast<std::size_t>(std::distance(request.begin(), request.end()));
  const std::vector<std::string> codings = TransferCodings(request);
  if (!codings.empty()) {
    const auto chunked = std::count(codings.begin(), codings.end(), "chunked");
    if (chunked > 1 || (chunked == 1 && codings.back() != "chunked")) {
      Refuse(beast::http::status::bad_request);
      return false;
    }
    if (static_cast<std::size_t>(chunked) != codings.size()) {
      Refuse(beast::http::status::not_implemented);
      return false;
    }
    if (request.count(beast::http::field::content_length) > 0) {
      Refuse(beast::http::status::bad_request);
      return false;
    }
  }
  if (!parser_->is_done()) {
    const auto expect = request.find(beast::http::field::expect);
    continueWanted_ = expect != request.end() && Lowered(Trimmed(expect->value())) == "100-continue";
  }
  return true;
}

// The parser adds a chunked request's trailer fields to its header's, all at
// once when the request ends: they count against the same limits, and
// whatever they are, they are not handed on as headers.
bool Connection::CheckTrailerOrRefuse() {
  const auto& request = parser_->get();
  std::size_t fields = 0;
  std::size_t bytes = headerBytes_;
  for (const auto& field : request) {
    if (++fields > headerFields_) bytes += field.name_string().size() + field.value().size() + 4;  // ": ", CRLF
  }
  if (fields <= kMaxFields && bytes <= context_.limits.maxHeaderBytes) return true;
  Refuse(beast::http::status::request_header_fields_too_large);
  return false;
}

void Connection::Dispatch() {
  auto& request = parser_->get();
  RequestTarget target = ParseRequestTarget(request.target());
  Request routed{std::string(request.method_string()), std::move(target.path), {}};
  head_ = request.method() == beast::http::verb::head;
  keepAlive_ = request.keep_alive();
  version_ = request.version();
  // nullopt: the table's own answer (301, 404), which needs neither the
  // header fields nor a thread: it is made here at once, whatever the
  // workers do.
  const std::optional<Lane> lane = context_.routes.LaneOf(routed.path);
  if (lane) {
    routed.headers.reserve(headerFields_);
    for (auto field = request.begin(); routed.headers.size() < headerFields_ && field != request.end(); ++field) {
      routed.headers.emplace_back(field->name_string(), field->value());
    }
    requestBytes_ = headerBytes_ + headerLines_ * kFieldBytes;
  }
  parser_.reset();
  emptyLines_ = 0;
  continueWanted_ = false;
  context_.table.RequestEnded(*this);
  if (!lane) return Answer(context_.routes.Serve(routed, target.rawQuery));
  state_ = State::kHandling;
  context_.table.SetBusy(*this, true);
  handed_ = std::make_shared<Handed>();
  handed_->request = std::move(routed);
  handed_->rawQuery = std::move(target.rawQuery);
  if (!ChargeOrClose()) return;
  // Reading on while the worker has the request notices a client that goes.
  ReadOrRefuse();

  // The job owns the connection and shares the request with it. The work
  // guard keeps the I/O loop running until the job has posted the answer
  // back, however long the handler takes, so that the connection is answered
  // and released on the I/O thread and Serve() returns only after the last
  // job.
  auto work = net::make_work_guard(context_.io);
  WorkerPool& runner = *lane == Lane::kQuick ? context_.quickLane : context_.workers;
  runner.Post([self = shared_from_this(), handed = handed_, work = std::move(work)]() mutable {
    std::optional<Request> handedRequest;
    std::string rawQuery;
    {
      std::lock_guard lock(handed->mutex);
      handedRequest.swap(handed->request);
      rawQuery.swap(handed->rawQuery);
    }
    handed.reset();
    std::optional<Response> response;
    // A client that has gone gets no gathering; one that goes while it runs
    // has its answer dropped on the I/O thread.
    if (handedRequest) response = self->context_.routes.Serve(*handedRequest, rawQuery);
    handedRequest.reset();
    net::io_context& io = self->context_.io;
    net::post(io, [self = std::move(self), response = std::move(response), work = std::move(work)]() mutable {
      self->OnHandled(std::move(response));
    });
  });
}

void Connection::OnHandled(std::optional<Response> response) {
  requestBytes_ = 0;
  handed_.reset();
  if (response && (response->largeWork || response->body.size() >= kLargeAnswerBytes)) context_.largeWorkDone();
  if (closed_) return;
  // Not closed, so its request was there when the worker looked: it has an
  // answer.
  context_.table.SetBusy(*this, false);
  context_.roomChanged();
  Answer(std::move(*response));
}

void Connection::Answer(Response response) {
  state_ = State::kWriting;
  answer_ = std::make_unique<Outgoing>();
  auto& message = answer_->message;
  message.version(version_);
  message.result(static_cast<unsigned>(response.status));
  for (const auto& [name, value] : response.headers) message.insert(name, value);
  message.keep_alive(keepAlive_);
  // HEAD gets the headers of GET, the length of its body included.
  const std::size_t length = response.body.size();
  if (!head_) message.body() = std::move(response.body);
  message.content_length(length);
  answer_->serializer.limit(kWritePieceBytes);
  answerBytes_ = message.body().capacity();
  answerWaited_ = false;
  writtenAfterWait_ = 0;
  answerTaken_ = false;
  // Being handed an answer is not hearing from the client.
  context_.table.AnswerBegan(*this);
  if (ChargeOrClose()) Write();
}

// Writes what the socket takes now, then waits for room for the rest.
void Connection::Write() {
  beast::error_code error;
  std::size_t written = 0;
  while (!answer_->serializer.is_done() && !error) {
    written += beast::http::write_some(socket_, answer_->serializer, error);
  }
  Took(written);
  if (error == net::error::would_block || error == net::error::try_again) {
    answerWaited_ = true;
    writing_ = true;
    socket_.async_wait(tcp::socket::wait_write,
                       [self = shared_from_this()](const beast::error_code& waited) { self->OnWritable(waited); });
    return;
  }
  if (error) return Close();
  // All written: it is the client's turn, and its silence counts from now.
  context_.table.Heard(*this);
  FinishAnswer();
  if (!keepAlive_) return CloseAfterAnswer();
  state_ = State::kReading;
  ContinueOrClose();
}

bool Connection::ClientTookMore() {
  // Only an answer that waits for room has filled what the socket holds; one
  // about to be written (being charged) has not.
  if (closed_ || !writing_ || !answer_ || answer_->serializer.is_done()) return false;
  // Whatever this leaves to do, the pending wait does.
  beast::error_code error;
  return Took(beast::http::write_some(socket_, answer_->serializer, error));
}

void Connection::OnWritable(const beast::error_code& error) {
  writing_ = false;
  if (closed_) return;
  if (error) return Close();
  Write();
}

bool Connection::Took(std::size_t bytes) {
  if (bytes == 0 || !answerWaited_) return false;
  writtenAfterWait_ += bytes;
  if (answerTaken_) {
    context_.table.Heard(*this);
    return true;
  }
  if (writtenAfterWait_ <= kClientBufferBytes) return false;
  answerTaken_ = true;
  context_.table.AnswerTaken(*this);
  return true;
}

void Connection::FinishAnswer() {
  if (!answer_) return;
  answer_.reset();
  answerBytes_ = 0;
  context_.table.AnswerEnded(*this);
  context_.table.SetHeld(*this, HeldBytes());
}

void Connection::SendContinue() {
  continueWanted_ = false;
  writing_ = true;
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                   [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                     self->writing_ = false;
                     if (self->closed_) return;
                     if (error) return self->Close();
                     self->ContinueOrClose();
                   });
}

// Answers a request that cannot be served with `status` and ends the
// connection, since what follows in its stream cannot be trusted.
void Connection::Refuse(beast::http::status status) {
  context_.table.RequestEnded(*this);
  parser_.reset();
  buffer_.consume(buffer_.size());
  buffer_.shrink_to_fit();
  keepAlive_ = false;
  head_ = false;
  version_ = 11;
  const std::string reason(beast::http::obsolete_reason(status));
  Answer({static_cast<int>(status),
          {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
          std::to_string(static_cast<unsigned>(status)) + " " + reason + "\n"});
}

void Connection::CloseAfterAnswer() {
  state_ = State::kClosing;
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  lingerTimer_.emplace(context_.io, kLingerTime);
  lingerTimer_->async_wait([self = shared_from_this()](const beast::error_code& error) {
    if (!error) self->Close();
  });
  drained_ = buffer_.size();
  buffer_.consume(buffer_.size());
  if (peerDone_) return Close();
  ReadOrRefuse();
}

std::size_t Connection::HeldBytes() const {
  std::size_t held = kConnectionBytes + incoming_.size() + buffer_.capacity() + requestBytes_ + answerBytes_;
  if (parser_) held += headerBytes_ + headerLines_ * kFieldBytes;
  return held;
}

bool Connection::ChargeOrClose() {
  context_.table.SetHeld(*this, HeldBytes());
  return context_.table.ShedTo(context_.limits.maxHeldBytes, *this);
}

}  // namespace http
