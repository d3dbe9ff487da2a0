/*
 * Checks the frame codec: 스트림압축 compresses everything after a frame's six-byte code in place,
 * 스트림압축풀기 reverses it, and both leave the stream at position 0. The helpers build frames by hand
 * with zlib, so the decoder can be fed other wrappers, a preset dictionary, broken trailers and
 * oversized output. Each of these must leave an empty frame rather than throw. The last tests
 * cover the two body readers: 본문텍스트 for replies, which cuts at a NUL, and 엄격한본문텍스트, which refuses
 * such bodies outright.
 */
#include "link/ServerUtil.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Compresses plain in a single Z_FINISH call, which is enough because the output is sized from
// deflateBound plus slack; windowBits picks the wrapper by zlib's convention: 15 gives a zlib
// stream, -15 raw deflate, 31 gzip.
QByteArray deflateWith(const QByteArray& plain, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(plain.size())) + 32), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // total_out is the real length of the stream, so the unused tail of the buffer is dropped.
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Runs the encoder on a copy of frame and also checks that it rewinds the stream, because callers
// read the result from the start.
QByteArray compressed(const QByteArray& frame) {
    TStringStream s(frame);
    스트림압축(s);
    EXPECT_EQ(s.position(), 0);
    return s.bytes();
}

// An empty frame has no code to keep, so neither direction writes anything, not even an empty
// compressed stream.
TEST(Codec, EmptyFrameStaysEmptyBothWays) {
    TStringStream s;
    스트림압축(s);
    EXPECT_EQ(s.size(), 0);
    스트림압축풀기(s);
    EXPECT_EQ(s.size(), 0);
}

// A code with no body still gets a compressed body, the fixed eight bytes for empty input, and
// decoding them gives back the bare code.
TEST(Codec, CodeAloneGetsTheEightByteEmptyStream) {
    const QByteArray expected =
        QByteArray("120001") + QByteArray("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);
    EXPECT_EQ(compressed("120001"), expected);
    TStringStream s(expected);
    스트림압축풀기(s);
    EXPECT_EQ(s.bytes(), QByteArray("120001"));
    EXPECT_EQ(s.position(), 0);
}

// The sizes sit on either side of 32768 and one lies far beyond it; the pattern (i*7919)%251 gives
// bytes such as 138 at i=1 and 25 at i=2, so the body is not one repeated byte.
TEST(Codec, RoundTripsBodiesOfEverySize) {
    for (qsizetype size :
         {qsizetype(1), qsizetype(200), qsizetype(32768), qsizetype(32769), qsizetype(300000)}) {
        QByteArray frame("100001");
        for (qsizetype i = 0; i < size; ++i) {
            frame.append(char((i * 7919) % 251));
        }
        TStringStream s(compressed(frame));
        // At every size the code stays readable in front and the body opens with the same two
        // bytes.
        EXPECT_EQ(s.bytes().mid(0, 8), QByteArray("100001\x78\x9C")) << size;
        스트림압축풀기(s);
        EXPECT_EQ(s.bytes(), frame) << size;
    }
}

// The body goes through the code page on the way in, so this checks that compressed Korean text
// comes back whole and that 본문텍스트 decodes it again.
TEST(Codec, KoreanBodyRoundTripsThroughTheCodePage) {
    NameValueList body;
    body.setValue(QStringLiteral("아이디"), QStringLiteral("홍길동"));
    body.setValue(QStringLiteral("게임종류"), QStringLiteral("로그인"));
    TStringStream s;
    s.writeString(코드_로그인);
    s.writeString(body.text());
    스트림압축(s);
    스트림압축풀기(s);
    EXPECT_EQ(s.readString(6), 코드_로그인);
    NameValueList reply;
    reply.setText(본문텍스트(s));
    EXPECT_EQ(reply.value(QStringLiteral("아이디")), QStringLiteral("홍길동"));
}

struct BadBody {
    const char* name;
    QByteArray frame;
};

class CodecFailure : public ::testing::TestWithParam<BadBody> {};

// Each malformed frame must leave the stream empty, so a caller can test for size 0 instead of
// catching.
TEST_P(CodecFailure, EmptiesTheFrameWithoutThrowing) {
    TStringStream s(GetParam().frame);
    스트림압축풀기(s);
    EXPECT_EQ(s.size(), 0);
}

// Built fresh on each call, so both corrupted variants below start from the same valid frame.
QByteArray validFrame() {
    return compressed("100001결과=성공\r\n");
}

// A zlib stream that asks for a preset dictionary; the decoder has none to supply, so the frame
// must end up emptied like any other failure.
QByteArray withDictionary() {
    z_stream zs{};
    deflateInit(&zs, 6);
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>("dictionary"), 10);
    QByteArray out(256, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>("dictionary text"));
    zs.avail_in = 15;
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return QByteArray("100001") + out;
}

QByteArray bomb() {
    // 17 MiB of zeros squeeze into a few kilobytes: more than any body may inflate to.
    return QByteArray("100001") + deflateWith(QByteArray(17 * 1024 * 1024, '\0'), 15);
}

// bad_checksum flips the low bit of the last byte, which lies in the zlib stream's Adler-32
// trailer; ends_early drops three trailer bytes; trailing_bytes appends data after a complete
// stream; the lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, CodecFailure,
    ::testing::Values(
        BadBody{"code_only", QByteArray("100001")}, BadBody{"shorter_than_code", QByteArray("10")},
        BadBody{"raw_deflate", QByteArray("100001") + deflateWith("abc", -15)},
        BadBody{"gzip", QByteArray("100001") + deflateWith("abc", 31)},
        BadBody{"random_bytes", QByteArray("100001\x12\x34\x56\x78\x9a\xbc\xde\xf0")},
        BadBody{"bad_checksum", validFrame().chopped(1) + char(validFrame().back() ^ 1)},
        BadBody{"ends_early", validFrame().chopped(3)},
        BadBody{"trailing_bytes", validFrame() + "xyz"},
        BadBody{"preset_dictionary", withDictionary()}, BadBody{"over_the_size_cap", bomb()}),
    [](const auto& info) { return std::string(info.param.name); });

// kMaxPlainBody is an inclusive limit: a body of exactly that many bytes still inflates, giving
// the 6-byte code plus the body.
TEST(Codec, BodyJustUnderTheCapStillInflates) {
    const QByteArray plain(kMaxPlainBody, 'a');
    TStringStream s(QByteArray("100001") + deflateWith(plain, 15));
    스트림압축풀기(s);
    EXPECT_EQ(s.size(), 6 + kMaxPlainBody);
}

// With its own cap the caller learns why decoding failed: 1000 bytes under cap 1000 pass (size
// 1006), the same under 999 give 너무큼, garbage gives 손상, and both failures empty the stream.
TEST(Codec, CallersCapTellsOversizeFromCorrupt) {
    const QByteArray plain(1000, 'a');
    const QByteArray frame = QByteArray("100001") + deflateWith(plain, 15);
    TStringStream atCap(frame);
    EXPECT_EQ(스트림압축풀기(atCap, 1000), 압축풀기결과::성공);
    EXPECT_EQ(atCap.size(), 1006);
    TStringStream overCap(frame);
    EXPECT_EQ(스트림압축풀기(overCap, 999), 압축풀기결과::너무큼);
    EXPECT_EQ(overCap.size(), 0);
    TStringStream corrupt(QByteArray("100001\x12\x34\x56"));
    EXPECT_EQ(스트림압축풀기(corrupt, 1000), 압축풀기결과::손상);
    EXPECT_EQ(corrupt.size(), 0);
}

// Reply reading keeps only what comes before the first NUL, so "tail" is lost, and a frame holding
// only its code reads as an empty string.
TEST(Body, ReplyTextStopsAtNulAndDecodesTheCodePage) {
    TStringStream s(QByteArray("100001") + codepage::encode(u"결과=성공") +
                    QByteArray("\0tail", 5));
    EXPECT_EQ(본문텍스트(s), QStringLiteral("결과=성공"));
    EXPECT_EQ(본문텍스트(TStringStream(QByteArray("100001"))), QString());
}

// The server's reading: the same text when the body is clean, nothing where the reply reading
// above would cut at a NUL or put '?' for a bad byte.
TEST(Body, ExactRequestTextRefusesNulAndBytesOutsideTheCodePage) {
    const QByteArray code("110001");
    const QByteArray clean = codepage::encode(u"아이디=김철수\r\n");
    EXPECT_EQ(엄격한본문텍스트(TStringStream(code + clean)), QStringLiteral("아이디=김철수\r\n"));
    // A code with no body is a clean empty text, not a refusal.
    EXPECT_EQ(엄격한본문텍스트(TStringStream(code)), QString());
    // Each of these bodies holds a NUL or a byte the code page does not decode here, and each
    // gives nullopt rather than a shortened or patched text.
    for (const QByteArray& body : {clean + QByteArray("\0tail", 5), QByteArray("\0", 1),
                                   QByteArray("id=\x80"), clean + "\xB0"}) {
        EXPECT_EQ(엄격한본문텍스트(TStringStream(code + body)), std::nullopt)
            << body.toHex().data();
    }
}

} // namespace
