// Sessions over real loopback sockets: the whole codec between two sessions, a raw peer that
// writes hand-made bytes, the bounds, and the single report of a lost connection.
#include <gtest/gtest.h>

#include <atomic>
#include <utility>  // before Boost.Asio, whose awaitable.hpp needs std::exchange
#include <boost/asio.hpp>
#include <thread>

#include "loopback.h"
#include "test_data.h"
#include "network/codec.h"
#include "network/encrypter.h"
#include "network/framing.h"
#include "network/malformed_command.h"
#include "network/serializer.h"
#include "tests/support/count_occurrences.h"

namespace {

using test_data::Text;
using test_data::Noise;

using namespace std::chrono_literals;
using loopback::Inbox;
using loopback::Loop;
using network::Command;
using network::CommandHeader;
namespace Codec = network::Codec;
namespace framing = network::framing;
namespace serializer = network::serializer;
using tcp = boost::asio::ip::tcp;

// Passing no encrypter gives the unencrypted frame a peer sends before encryption starts.
std::string Frame(CommandHeader header, const std::string& body) { return Codec::Encode(header, body, nullptr); }

// Standard output (where every log line goes) while it lives.
class LogCapture {
 public:
  // Captures for the lifetime of the object, so a test that fails early still ends the capture.
  LogCapture() { testing::internal::CaptureStdout(); }
  // Releases a capture that Take never collected, so the next test's capture does not start while
  // one is still open.
  ~LogCapture() {
    if (!taken_) testing::internal::GetCapturedStdout();
  }
  std::string Take() {
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

// One key pair for the key exchange, made once for this test program.
network::Encrypter& ClientKeys() {
  // A function-local static, so the key pair is generated on the first call only and shared by
  // every later test.
  static network::Encrypter keys(network::Encrypter::kNewKeyPair);
  return keys;
}

Command Expect(Inbox& inbox, CommandHeader header) {
  std::optional<Command> command = inbox.Pop();
  if (!command) {
    ADD_FAILURE() << "nothing arrived, expected " << network::CommandName(header);
    // ADD_FAILURE records the failure and goes on, so a command must still be returned for the
    // caller's next checks.
    return Command(CommandHeader::ConnectionClosed, "missing");
  }
  EXPECT_EQ(command->GetHeader(), header);
  return *command;
}

TEST(Session, KeyExchangeThenEncryptedCommandsBothWays) {
  // Declared before the Loop, so they are destroyed after its destructor has joined the io thread
  // whose callbacks hold them.
  Inbox client_inbox, server_inbox;  // outlive the io thread
  Loop loop;
  auto [client, server] = loop.Connect(client_inbox, server_inbox);
  EXPECT_EQ(server->GetAddress(), "127.0.0.1");

  client->GetEncrypter().SetPublicKey(ClientKeys().GetPublicKey());
  client->GetEncrypter().SetPrivateKey(ClientKeys().GetPrivateKey());
  // The exchange below relies on the public and private halves matching.
  ASSERT_TRUE(client->GetEncrypter().CheckKeyPair());

  // Server: the client's public key arrives raw and the session key goes back under it.
  client->Send(Command(CommandHeader::ClientPublicKey, client->GetEncrypter().GetPublicKey()));
  const Command public_key = Expect(server_inbox, CommandHeader::ClientPublicKey);
  // The command holds a weak pointer to the session that received it; locking it gives back the
  // server end.
  EXPECT_EQ(public_key.GetSession().lock(), server);
  server->GetEncrypter().SetPublicKey(public_key.GetBody());
  const std::string encrypted_key = server->GetEncrypter().GetEncryptedCommonKey();
  // 384 bytes, the same size as the key field in the CommonKey body tests.
  EXPECT_EQ(encrypted_key.size(), 384u);
  // Same layout as command 5 in the serializer tests: key, a 384-byte signature, then user id 7.
  server->Send(Command(CommandHeader::CommonKey,
                       serializer::Serialize(encrypted_key, std::string(384, 's'), std::uint32_t{7})));

  // Client: install the key, acknowledge.
  const Command common_key = Expect(client_inbox, CommandHeader::CommonKey);
  std::string key, signature;
  std::uint32_t user_id = 0;
  serializer::Deserialize(common_key.GetBody(), key, signature, user_id);
  client->SetUserId(static_cast<int>(user_id));
  client->GetEncrypter().SetCommonKey(key);
  EXPECT_EQ(client->GetEncrypter().GetCommonKey(), server->GetEncrypter().GetCommonKey());
  client->Send(Command(CommandHeader::CommonKeyAck, ""));

  Expect(server_inbox, CommandHeader::CommonKeyAck);
  server->Send(Command(CommandHeader::StageInfo, serializer::Serialize(std::string("stage:quoril"))));
  // Both frames are sent before the server turns its own encryption on, and the client turns its
  // on only after StartEncryptedSession arrives. Each side therefore switches in step with what
  // the other reads.
  server->Send(Command(CommandHeader::StartEncryptedSession, ""));
  server->EnableEncryption();
  EXPECT_EQ(Expect(client_inbox, CommandHeader::StageInfo).GetBody(), serializer::Serialize(std::string("stage:quoril")));
  Expect(client_inbox, CommandHeader::StartEncryptedSession);
  client->EnableEncryption();

  // Encrypted from here on, both ways, small, compressed and a 70,000-byte body.
  LogCapture log;
  // 70,000 is more than 65,535, the largest u16.
  const std::string big = Text(70000);
  client->Send(Command(CommandHeader::SendJSON, big));
  client->Send(Command(CommandHeader::UpdatePosition,
                       serializer::Serialize(std::int16_t{-1}, std::int16_t{0}, std::int16_t{5}, std::uint8_t{0},
                                        std::int8_t{3})));
  EXPECT_EQ(Expect(server_inbox, CommandHeader::SendJSON).GetBody(), big);
  // 8 = three int16s + u8 + int8.
  EXPECT_EQ(Expect(server_inbox, CommandHeader::UpdatePosition).GetBody().size(), 8u);
  // Two length-prefixed strings: 4 + 10 for the info text, then 4 + 70,000.
  const std::string relay = serializer::Serialize(std::string("{\"id\":\"7\"}"), big);
  server->Send(Command(CommandHeader::ReceiveJSON, relay));
  server->Send(Command(CommandHeader::PlayerUpdateNotify, serializer::Serialize(std::uint32_t{7}, std::uint32_t{2})));
  EXPECT_EQ(Expect(client_inbox, CommandHeader::ReceiveJSON).GetBody(), relay);
  EXPECT_EQ(Expect(client_inbox, CommandHeader::PlayerUpdateNotify).GetBody().size(), 8u);
  EXPECT_EQ(log.Take().find("ERROR"), std::string::npos);
}

// Sends from two threads interleave freely, but each thread's commands must arrive whole and in
// that thread's order.
TEST(Session, TwoThreadsSendingOnOneEncryptedSession) {
  Inbox client_inbox, server_inbox;  // outlive the io thread
  Loop loop;
  const Loop::SessionPair sessions = loop.Connect(client_inbox, server_inbox);
  const std::shared_ptr<loopback::TestSession> client = sessions.client, server = sessions.server;
  // Both ends install the same 32-byte key directly, with no exchange.
  const std::string key = Noise(32, 11);
  client->GetEncrypter().InstallCommonKey(key);
  server->GetEncrypter().InstallCommonKey(key);
  client->EnableEncryption();
  server->EnableEncryption();

  constexpr std::uint32_t kPerThread = 400;
  auto body_of = [](std::uint8_t thread, std::uint32_t n) {
    // Sizes cycle below 1500: n = 41 gives 1517 % 1500 = 17 bytes.
    const std::size_t size = (n * 37) % 1500;
    // A 5-byte head (thread byte, then n as a u32), then text for odd n and noise for even n.
    return serializer::Serialize(thread, n) + (n % 2 ? Text(size) : Noise(size, n));
  };
  LogCapture log;
  std::vector<std::thread> senders;
  for (std::uint8_t t = 0; t < 2; ++t) {
    senders.emplace_back([&, t] {
      for (std::uint32_t n = 0; n < kPerThread; ++n) client->Send(Command(CommandHeader::SendJSON, body_of(t, n)));
    });
  }
  for (std::thread& sender : senders) sender.join();

  // The next sequence number expected from each thread.
  std::uint32_t next[2] = {0, 0};
  for (std::uint32_t i = 0; i < 2 * kPerThread; ++i) {
    std::optional<Command> command = server_inbox.Pop();
    ASSERT_TRUE(command) << "after " << i << " commands";
    std::string body = command->GetBody();
    std::uint8_t thread = 0;
    std::uint32_t n = 0;
    // The tuple reader leaves body whole for the comparison with body_of below.
    serializer::Deserialize(body, thread, n);
    ASSERT_LT(thread, 2);
    EXPECT_EQ(n, next[thread]) << "thread " << int(thread);
    EXPECT_EQ(body, body_of(thread, n));
    next[thread] = n + 1;
  }
  EXPECT_EQ(log.Take().find("ERROR"), std::string::npos);
}

TEST(Session, FramesPastTheWriteCapsArriveCompleteAndInOrder) {
  Inbox client_inbox, server_inbox;  // outlive the io thread
  Loop loop;
  const Loop::SessionPair sessions = loop.Connect(client_inbox, server_inbox);
  const std::string key = Noise(32, 5);
  sessions.client->GetEncrypter().InstallCommonKey(key);
  sessions.server->GetEncrypter().InstallCommonKey(key);
  sessions.client->EnableEncryption();
  sessions.server->EnableEncryption();

  // Runs of small frames longer than one write takes, frames that together pass a write's byte
  // cap, and frames each larger than that cap, queued as fast as they encode.
  constexpr std::uint32_t kFrames = 300;
  auto body_of = [](std::uint32_t n) {
    std::size_t size = (n * 13) % 700;
    // n = 3, 13, 23 and so on: a third of the per-write byte cap, so such frames and their
    // neighbours together pass it.
    if (n % 10 == 3) size = network::Session::kMaxBytesPerWrite / 3;
    // n = 7, 57, 107 and so on: each alone passes the cap by 4096. These never meet the case
    // above, because n % 50 == 7 gives n % 10 == 7.
    if (n % 50 == 7) size = network::Session::kMaxBytesPerWrite + 4096;
    return serializer::Serialize(n) + Noise(size, n);
  };
  LogCapture log;
  for (std::uint32_t n = 0; n < kFrames; ++n) sessions.client->Send(Command(CommandHeader::SendJSON, body_of(n)));
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    std::optional<Command> command = server_inbox.Pop();
    ASSERT_TRUE(command) << "after " << n << " commands";
    std::string body = command->GetBody();
    // Removes the 4-byte number from the local copy only; the line below compares the command's
    // own body.
    EXPECT_EQ(serializer::Deserialize<std::uint32_t>(body), n);
    ASSERT_EQ(command->GetBody(), body_of(n)) << "command " << n;
  }
  // After all 300 frames, nothing duplicated or extra arrives.
  EXPECT_EQ(server_inbox.CountAfter(20ms), 0u);
  EXPECT_EQ(log.Take().find("ERROR"), std::string::npos);
}

// A session whose peer is a plain socket writing hand-made bytes.
class RawPeer : public testing::Test {
 protected:
  // raw_io_ is never run, so only blocking calls are used on raw_.
  RawPeer() : raw_(raw_io_) { session_ = loop_.ConnectRaw(inbox_, raw_); }

  void Write(std::string_view bytes) { boost::asio::write(raw_, boost::asio::buffer(bytes)); }

  // Members are destroyed in reverse order: session and raw socket first, then the Loop with its
  // io thread, and the inboxes last.
  Inbox inbox_;  // outlives the io thread
  // The second pair, used by the test that opens another connection beside the raw one.
  Inbox spare_client_, spare_server_;
  Loop loop_;
  boost::asio::io_context raw_io_;
  tcp::socket raw_;
  std::shared_ptr<loopback::TestSession> session_;
};

TEST_F(RawPeer, FrameSplitAtEveryByteDecodesOnceComplete) {
  const std::string body = serializer::Serialize(std::string("stage:\x7E\x7Dquoril"));
  const std::string frame = Frame(CommandHeader::StageInfo, body);
  // Splits at every inner byte; the first part alone must never produce a command.
  for (std::size_t split = 1; split < frame.size(); ++split) {
    Write(frame.substr(0, split));
    ASSERT_EQ(inbox_.CountAfter(2ms), 0u) << "split at " << split;
    Write(frame.substr(split));
    std::optional<Command> command = inbox_.Pop();
    ASSERT_TRUE(command) << "split at " << split;
    EXPECT_EQ(command->GetBody(), body);
  }
  // Each of the split frames was decoded exactly once.
  EXPECT_EQ(inbox_.CountAfter(20ms), 0u);
}

TEST_F(RawPeer, SeveralFramesInOneWriteArriveInOrder) {
  const std::string third = Frame(CommandHeader::SendJSON, Text(5000));
  Write(Frame(CommandHeader::WriteLimit, serializer::Serialize(std::uint16_t{200})) +
        Frame(CommandHeader::FingerprintRequest, "") + third + third.substr(0, 10));
  EXPECT_EQ(Expect(inbox_, CommandHeader::WriteLimit).GetBody(), serializer::Serialize(std::uint16_t{200}));
  Expect(inbox_, CommandHeader::FingerprintRequest);
  EXPECT_EQ(Expect(inbox_, CommandHeader::SendJSON).GetBody(), Text(5000));
  // The 10-byte head of the fourth frame is held back until the rest arrives.
  EXPECT_EQ(inbox_.CountAfter(20ms), 0u);
  Write(third.substr(10));
  EXPECT_EQ(Expect(inbox_, CommandHeader::SendJSON).GetBody(), Text(5000));
}

// One malformed piece and a text its log line must contain.
struct Drop {
  const char* what;
  std::string bytes;
  const char* log;
};

// Each piece is followed in the same write by a valid WriteLimit frame. Its arrival shows the
// decoder recovered after the piece.
TEST_F(RawPeer, MalformedPiecesAreDroppedAndTheConnectionStays) {
  const Drop drops[] = {
      {"two terminators", "\x7E\x7E", "ERROR: Too short data"},
      {"stuffing byte alone", "\x7D\x7E", "ERROR: Too short data"},
      {"encryption marker alone", framing::MakeFrame("\xF1"), "ERROR: Too short data"},
      {"short compression head", framing::MakeFrame("\xF0\x01"), "ERROR: Too short data"},
      {"bad LZ4 block", framing::MakeFrame(std::string("\xF0\x00\x40", 3) + "\xFF\xFF\xFF\xFF\xFF"), "LZ4"},
      {"ConnectionClosed from the wire", Frame(CommandHeader::ConnectionClosed, ""), "ConnectionClosed"},
      {"ConnectionClosed with an id", Frame(CommandHeader::ConnectionClosed, serializer::Serialize(std::uint32_t{3})),
       "never sent"},
  };
  for (const Drop& drop : drops) {
    LogCapture log;
    Write(drop.bytes + Frame(CommandHeader::WriteLimit, serializer::Serialize(std::uint16_t{9})));
    Expect(inbox_, CommandHeader::WriteLimit);
    // The malformed piece itself produced no command.
    EXPECT_EQ(inbox_.CountAfter(5ms), 0u) << drop.what;
    const std::string lines = log.Take();
    EXPECT_NE(lines.find(drop.log), std::string::npos) << drop.what << ": " << lines;
    EXPECT_NE(lines.find("ERROR"), std::string::npos) << drop.what;
  }
  // None of the drops closed the connection.
  EXPECT_TRUE(session_->IsConnected());
}

TEST_F(RawPeer, UnencryptedFrameAfterEncryptionStartedIsDropped) {
  const std::string key = Noise(32, 3);
  network::Encrypter peer;
  peer.InstallCommonKey(key);
  session_->GetEncrypter().InstallCommonKey(key);
  // Before encryption starts, both kinds are taken.
  Write(Frame(CommandHeader::CommonKeyAck, "") + Codec::Encode(CommandHeader::CommonKeyAck, "e", &peer));
  Expect(inbox_, CommandHeader::CommonKeyAck);
  EXPECT_EQ(Expect(inbox_, CommandHeader::CommonKeyAck).GetBody(), "e");

  session_->EnableEncryption();
  LogCapture log;
  // After EnableEncryption the plain frame is dropped with a log line, and the encrypted one still
  // arrives.
  Write(Frame(CommandHeader::AccountData, "plain") + Codec::Encode(CommandHeader::AccountData, Text(900), &peer));
  EXPECT_EQ(Expect(inbox_, CommandHeader::AccountData).GetBody(), Text(900));
  // The plain AccountData was not delivered.
  EXPECT_EQ(inbox_.CountAfter(10ms), 0u);
  const std::string lines = log.Take();
  EXPECT_NE(lines.find("ERROR: Dropped an unencrypted AccountData from 127.0.0.1"), std::string::npos) << lines;
}

TEST_F(RawPeer, MalformedBodyInTheHandlerIsDroppedWithItsPeerTextEscaped) {
  session_->SetHandler([this](Command command) {
    std::string body = command.GetBody();
    const std::string name = serializer::Deserialize<std::string>(body);
    // "\x00\x00" is too short for a string length, so its read throws as well. That makes two
    // dropped StageInfo frames, counted at the check below.
    if (name.find('\n') != std::string::npos) throw network::MalformedCommand("bad name " + name);
    inbox_.Push(command);
  });
  LogCapture log;
  Write(Frame(CommandHeader::StageInfo, "\x00\x00") + Frame(CommandHeader::StageInfo, serializer::Serialize(std::string("a\nINFO: forged"))) +
        Frame(CommandHeader::StageInfo, serializer::Serialize(std::string("ok"))));
  EXPECT_EQ(Expect(inbox_, CommandHeader::StageInfo).GetBody(), serializer::Serialize(std::string("ok")));
  const std::string lines = log.Take();
  EXPECT_EQ(CountOccurrences(lines, "ERROR: handling StageInfo from 127.0.0.1"), 2u) << lines;
  // The newline from the peer is logged as \x0A, so the peer's text cannot start a log line of its
  // own.
  EXPECT_NE(lines.find("bad name a\\x0AINFO: forged"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("\nINFO: forged"), std::string::npos);
  EXPECT_TRUE(session_->IsConnected());
}

// A handler exception other than MalformedCommand closes the session, and the frames behind it are
// not handled.
TEST_F(RawPeer, FailingHandlerEndsTheConnectionOnce) {
  std::atomic<int> closed{0};
  session_->SetHandler([&](Command command) {
    if (command.GetHeader() == CommandHeader::ConnectionClosed) {
      ++closed;
      inbox_.Push(command);
      return;
    }
    if (command.GetBody() == "boom") throw std::runtime_error("key blob does not decrypt");
    inbox_.Push(command);
  });
  LogCapture log;
  // "after" shares the write with the failing frame but is not delivered.
  Write(Frame(CommandHeader::CommonKey, "boom") + Frame(CommandHeader::StageInfo, "after"));
  Expect(inbox_, CommandHeader::ConnectionClosed);
  Write(Frame(CommandHeader::StageInfo, "later"));
  EXPECT_EQ(inbox_.CountAfter(30ms), 0u);
  // The handler saw exactly one ConnectionClosed, with no further report from the later write.
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(session_->IsConnected());
  EXPECT_NE(log.Take().find("ERROR: Session of 127.0.0.1 failed while handling CommonKey: key blob does not decrypt"),
            std::string::npos);
}

TEST_F(RawPeer, FrameWithoutEndPastTheBoundEndsOnlyThatConnection) {
  // A separate connection on the same io thread, to show that only the offending one ends.
  auto other = loop_.Connect(spare_client_, spare_server_);
  LogCapture log;
  const std::string chunk(64 * 1024, 'a');
  boost::system::error_code error;
  // Writes 64 KiB chunks with no terminator until past the bound or until a write fails on the
  // closed session. With the 4,194,304 bound in the log, that is up to 65 chunks.
  for (std::size_t sent = 0; sent <= network::Session::kMaxFrameSize && !error; sent += chunk.size()) {
    boost::asio::write(raw_, boost::asio::buffer(chunk), error);
  }
  // The body is empty because no user id was set.
  EXPECT_EQ(Expect(inbox_, CommandHeader::ConnectionClosed).GetBody(), "");
  EXPECT_NE(log.Take().find("ERROR: A frame from 127.0.0.1 passed 4194304 bytes without its end"), std::string::npos);

  other.client->Send(Command(CommandHeader::SendJSON, Text(3000)));
  EXPECT_EQ(Expect(spare_server_, CommandHeader::SendJSON).GetBody(), Text(3000));
  // The other connection still carries traffic and stays connected.
  EXPECT_TRUE(other.server->IsConnected());
}

TEST_F(RawPeer, LargestLegalFramesPass) {
  // A body that doubles on the wire stays under the bound up to almost 2 MiB.
  const std::string body(network::Session::kMaxFrameSize / 2 - 16, '\x7E');
  // The blocking write of about 4 MiB runs on its own thread while this thread waits on the inbox.
  std::thread writer([&] { Write(Frame(CommandHeader::SendJSON, body)); });
  EXPECT_EQ(Expect(inbox_, CommandHeader::SendJSON).GetBody(), body);
  writer.join();
}

TEST_F(RawPeer, PilingUpUnsentBytesClosesTheSession) {
  // The peer reads nothing: its socket buffers fill, then the send queue grows to its bound.
  LogCapture log;
  const std::string body = Noise(1 << 20, 8);
  // 100 sends of 1 MiB each pile up far more than the socket buffers hold.
  for (int i = 0; i < 100; ++i) session_->Send(Command(CommandHeader::SendJSON, body));
  EXPECT_EQ(Expect(inbox_, CommandHeader::ConnectionClosed).GetBody(), "");
  EXPECT_EQ(inbox_.CountAfter(20ms), 0u);
  // The bound is logged once, although sends continued after it was reached.
  EXPECT_EQ(CountOccurrences(log.Take(), "bytes wait to be sent to 127.0.0.1: the session is closed"), 1u);
  EXPECT_FALSE(session_->IsConnected());
}

TEST_F(RawPeer, SendSyncWritesTheSameFrameAtOnce) {
  const Command command(CommandHeader::ServerCrowded, "");
  session_->SendSync(command);
  // ServerCrowded with an empty body encodes to 2 bytes.
  std::string frame(2, '\0');
  boost::asio::read(raw_, boost::asio::buffer(frame));
  EXPECT_EQ(frame, Frame(CommandHeader::ServerCrowded, ""));

  // A write that fails is printed, not raised or logged.
  loopback::TestSession unconnected(loop_.io());
  LogCapture log;
  unconnected.SendSync(command);
  const std::string printed = log.Take();
  EXPECT_FALSE(printed.empty());
  EXPECT_EQ(printed.find("ERROR"), std::string::npos);
}

// Each parameter is a user id and the ConnectionClosed body expected for it.
class LostConnection : public RawPeer, public testing::WithParamInterface<std::pair<int, std::string>> {};

TEST_P(LostConnection, ReadAndWriteErrorsReportOnceWithTheUserId) {
  session_->SetUserId(GetParam().first);
  raw_.close();  // the session's read fails
  const Command closed = Expect(inbox_, CommandHeader::ConnectionClosed);
  // Id 0 gives an empty body; any other id gives the big-endian u32 (7 gives 00 00 00 07).
  EXPECT_EQ(closed.GetBody(), GetParam().second);
  EXPECT_EQ(closed.GetSession().lock(), session_);
  // Writes to the closed peer fail as well (reset, broken pipe) and report nothing more.
  for (int i = 0; i < 5; ++i) {
    session_->Send(Command(CommandHeader::StageInfo, Text(100)));
    std::this_thread::sleep_for(10ms);
  }
  // Close on a session already lost must not report a second time.
  loop_.RunOnIo([&] { session_->Close(); });
  EXPECT_EQ(inbox_.CountAfter(30ms), 0u);
  EXPECT_FALSE(session_->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(UserIds, LostConnection,
                         testing::Values(std::make_pair(0, std::string()),
                                         std::make_pair(7, std::string("\x00\x00\x00\x07", 4))));

// Close reports ConnectionClosed with the session, and a Send afterwards reports nothing.
TEST_F(RawPeer, CloseReportsTheLostConnectionOnce) {
  loop_.RunOnIo([&] { session_->Close(); });
  EXPECT_EQ(Expect(inbox_, CommandHeader::ConnectionClosed).GetSession().lock(), session_);
  session_->Send(Command(CommandHeader::StageInfo, "x"));
  EXPECT_EQ(inbox_.CountAfter(30ms), 0u);
}

}  // namespace
