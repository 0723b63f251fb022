#include "http/connection.h"

#include <algorithm>
#include <array>
#include <chrono>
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

}  // namespace

Connection::Connection(tcp::socket socket, ServingContext& context)
    : socket_(std::move(socket)), context_(context), buffer_(context.limits.maxReadBufferBytes) {}

void Connection::Start() {
  context_.table.Add(*this);
  ReadNext();
}

void Connection::Close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  socket_.close(ignored);
  if (lingerTimer_) lingerTimer_->cancel();
  context_.table.Remove(*this);
  context_.roomChanged();
}

// Answers what is already buffered (a pipelined request) before reading on.
void Connection::ReadNext() {
  const Parsed parsed = ParseBuffered();
  if (closed_) return;
  switch (parsed) {
    case Parsed::kComplete: return Dispatch();
    case Parsed::kRefused: return;
    case Parsed::kNeedMore: break;
  }
  if (continueWanted_) return SendContinue();
  ReadMore();
}

void Connection::ReadMore() {
  if (buffer_.size() == 0) buffer_.shrink_to_fit();
  const std::size_t room = buffer_.max_size() - buffer_.size();
  // A chunk-size line or trailer longer than the whole buffer.
  if (room == 0) return Refuse(beast::http::status::bad_request);
  const std::size_t wanted = std::min(room, buffer_.size() == 0 ? kIdleReadBytes : kReadBytes);
  socket_.async_read_some(
      buffer_.prepare(wanted),
      [self = shared_from_this()](const beast::error_code& error, std::size_t bytes) { self->OnRead(error, bytes); });
}

void Connection::OnRead(const beast::error_code& error, std::size_t bytes) {
  if (closed_) return;
  // The end of the stream included: every request that came whole before it
  // has been answered, since reading waits for the answer.
  if (error) return Close();
  buffer_.commit(bytes);
  context_.table.Heard(*this);
  UpdateHeld();
  if (!closed_) ReadNext();
}

Connection::Parsed Connection::ParseBuffered() {
  if (!parser_) {
    if (buffer_.size() == 0) return Parsed::kNeedMore;
    parser_.emplace();
    parser_->eager(true);
    parser_->header_limit(static_cast<std::uint32_t>(context_.limits.maxHeaderBytes));
    parser_->body_limit(context_.limits.maxBodyBytes);
    headerBytes_ = 0;
    framingChecked_ = false;
  }
  while (buffer_.size() > 0 && !parser_->is_done()) {
    beast::error_code error;
    const bool hadHeader = parser_->is_header_done();
    const std::size_t used = parser_->put(buffer_.data(), error);
    if (error == beast::http::error::header_limit) {
      // The parser takes the request line as soon as it is whole; until
      // then the buffer holds no line end.
      const auto* data = static_cast<const char*>(buffer_.data().data());
      const size_t lineEnd = std::string_view(data, buffer_.size()).find('\n');
      const bool lineEnded = headerBytes_ > 0 || lineEnd < context_.limits.maxHeaderBytes;
      Refuse(lineEnded ? beast::http::status::request_header_fields_too_large : beast::http::status::uri_too_long);
      return Parsed::kRefused;
    }
    if (error == beast::http::error::body_limit) {
      Refuse(beast::http::status::payload_too_large);
      return Parsed::kRefused;
    }
    if (error && error != beast::http::error::need_more) {
      Refuse(beast::http::status::bad_request);
      return Parsed::kRefused;
    }
    buffer_.consume(used);
    if (!hadHeader) headerBytes_ += used;
    if (parser_->is_header_done() && !framingChecked_ && !CheckFraming()) return Parsed::kRefused;
    if (error == beast::http::error::need_more || used == 0) break;
  }
  UpdateHeld();
  return parser_->is_done() ? Parsed::kComplete : Parsed::kNeedMore;
}

// The parser takes a Transfer-Encoding whose last coding is not "chunked"
// as a request without a body, and would read the body as the next request.
bool Connection::CheckFraming() {
  framingChecked_ = true;
  const auto& request = parser_->get();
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

void Connection::Dispatch() {
  auto& request = parser_->get();
  RequestTarget target = ParseRequestTarget(request.target());
  Request routed{std::string(request.method_string()), std::move(target.path), {}};
  for (const auto& field : request) routed.headers.emplace_back(field.name_string(), field.value());
  head_ = request.method() == beast::http::verb::head;
  keepAlive_ = request.keep_alive();
  version_ = request.version();
  parser_.reset();
  continueWanted_ = false;
  UpdateHeld();
  context_.table.Busy(*this);

  auto work = net::make_work_guard(context_.io);
  context_.workers.Post([self = shared_from_this(), routed = std::move(routed), query = std::move(target.rawQuery),
                         work = std::move(work)]() mutable {
    Response response = self->context_.routes.Serve(routed, query);
    net::post(self->context_.io, [self, response = std::move(response), work = std::move(work)]() mutable {
      self->Answer(std::move(response));
    });
  });
}

void Connection::Answer(Response response) {
  if (closed_) return;
  context_.table.Heard(*this);
  context_.roomChanged();
  auto message = std::make_shared<beast::http::response<beast::http::string_body>>();
  message->version(version_);
  message->result(static_cast<unsigned>(response.status));
  for (const auto& [name, value] : response.headers) message->insert(name, value);
  message->keep_alive(keepAlive_);
  // HEAD gets the headers of GET, the length of its body included.
  const std::size_t length = response.body.size();
  if (!head_) message->body() = std::move(response.body);
  message->content_length(length);
  beast::http::async_write(socket_, *message,
                           [self = shared_from_this(), message](const beast::error_code& error, std::size_t) {
                             if (self->closed_) return;
                             if (error) return self->Close();
                             self->context_.table.Heard(*self);
                             if (!self->keepAlive_) return self->CloseAfterAnswer();
                             self->ReadNext();
                           });
}

void Connection::SendContinue() {
  continueWanted_ = false;
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                   [self = shared_from_this()](const beast::error_code& error, std::size_t) {
                     if (self->closed_) return;
                     if (error) return self->Close();
                     self->ReadMore();
                   });
}

// Answers a request that cannot be served with `status` and ends the
// connection, since what follows in its stream cannot be trusted.
void Connection::Refuse(beast::http::status status) {
  parser_.reset();
  buffer_.consume(buffer_.size());
  buffer_.shrink_to_fit();
  UpdateHeld();
  keepAlive_ = false;
  head_ = false;
  version_ = 11;
  const std::string reason(beast::http::obsolete_reason(status));
  Answer({static_cast<int>(status),
          {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
          std::to_string(static_cast<unsigned>(status)) + " " + reason + "\n"});
}

void Connection::CloseAfterAnswer() {
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  lingerTimer_.emplace(context_.io, kLingerTime);
  lingerTimer_->async_wait([self = shared_from_this()](const beast::error_code& error) {
    if (!error) self->Close();
  });
  Drain();
}

void Connection::Drain() {
  if (!drainBuffer_) drainBuffer_ = std::make_unique<std::array<char, 4096>>();
  socket_.async_read_some(net::buffer(*drainBuffer_),
                          [self = shared_from_this()](const beast::error_code& error, std::size_t bytes) {
                            if (self->closed_) return;
                            self->drained_ += bytes;
                            if (error || self->drained_ >= kDrainBytes) return self->Close();
                            self->Drain();
                          });
}

void Connection::UpdateHeld() {
  context_.table.SetHeld(*this, buffer_.capacity() + (parser_ ? headerBytes_ : 0));
  if (context_.table.heldBytes() <= context_.limits.maxPendingBytes) return;
  if (auto* largest = static_cast<Connection*>(context_.table.LargestHolder())) largest->Close();
}

}  // namespace http
