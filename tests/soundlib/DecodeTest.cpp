#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include "MediaFixtures.h"
#include "SoundLib.h"
#include "SoundTestUtil.h"

using namespace airvane::sound;
using namespace airvane::sound::test;
using airvane::test::EncodeAudio;
using airvane::test::MakeTone;
using airvane::test::TEncodeOptions;
using airvane::test::TSignal;

namespace {

struct TFormatCase {
  const char* ext;
  int rate;
  int channels;
};

class DecodeFormats : public ::testing::TestWithParam<TFormatCase> {};

// Our decode-only stream gives exactly what ffmpeg's own tool gives: the same
// sample count (gapless trimming included) and the same values.
TEST_P(DecodeFormats, MatchesFfmpegCommandLine) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const TFormatCase c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QString("tone.") + c.ext);
  TSignal tone = MakeTone(1.3, 997, 0.4, c.rate, c.channels);
  QString error;
  ASSERT_TRUE(EncodeAudio(path, tone, &error)) << error.toStdString();

  std::vector<float> reference;
  ASSERT_TRUE(FfmpegDecode(path, reference));
  const THandle h = StreamCreateFile(path, StreamDecode);
  ASSERT_NE(h, 0u) << "error " << ErrorGetCode();
  TChannelInfo info;
  ASSERT_TRUE(ChannelGetInfo(h, info));
  EXPECT_EQ(info.sampleRate, c.rate);
  EXPECT_EQ(info.channels, c.channels);
  const std::vector<float> ours = PullAll(h);
  ASSERT_EQ(ours.size(), reference.size());
  double worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i)
    worst = std::max(worst, double(std::abs(ours[i] - reference[i])));
  EXPECT_LT(worst, 1e-5);
  // Once the end is reached the length is exact.
  EXPECT_EQ(ChannelGetLength(h), std::int64_t(ours.size()) * 4);
  EXPECT_EQ(ChannelIsActive(h), TActive::Stopped);
  EXPECT_TRUE(StreamFree(h));
  // Pre-scanned, the length is the frames the stream delivers before one is decoded.
  const THandle scanned = StreamCreateFile(path, StreamDecode | StreamPrescan);
  ASSERT_NE(scanned, 0u);
  EXPECT_EQ(ChannelGetLength(scanned), std::int64_t(ours.size()) * 4) << "pre-scanned length";
  EXPECT_EQ(PullAll(scanned).size(), ours.size());
  StreamFree(scanned);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormats,
                         ::testing::Values(TFormatCase{"mp3", 44100, 2}, TFormatCase{"ogg", 44100, 2},
                                           TFormatCase{"oga", 44100, 1}, TFormatCase{"opus", 48000, 2},
                                           TFormatCase{"flac", 48000, 2}, TFormatCase{"wav", 44100, 1},
                                           TFormatCase{"wma", 44100, 2}, TFormatCase{"m4a", 44100, 2},
                                           TFormatCase{"aac", 44100, 2}, TFormatCase{"mp2", 48000, 2},
                                           TFormatCase{"ac3", 48000, 2}, TFormatCase{"wv", 44100, 2},
                                           TFormatCase{"tta", 44100, 2}, TFormatCase{"mp4", 44100, 2}),
                         [](const auto& info) { return std::string(info.param.ext); });

// With pre-scan the length is exact before a single sample is decoded, for
// constant and variable bit rate alike.
TEST(DecodeLength, PrescanIsExactForMp3) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  for (bool vbr : {false, true}) {
    SCOPED_TRACE(vbr ? "VBR" : "CBR");
    const QString path = dir.filePath(vbr ? "vbr.mp3" : "cbr.mp3");
    TEncodeOptions options;
    options.vbr = vbr;
    ASSERT_TRUE(EncodeAudio(path, MakeTone(7.77, 440, 0.5), nullptr, options));
    std::vector<float> reference;
    ASSERT_TRUE(FfmpegDecode(path, reference));
    const THandle h = StreamCreateFile(path, StreamDecode | StreamPrescan);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ChannelGetLength(h), std::int64_t(reference.size()) * 4);
    EXPECT_NEAR(ChannelBytes2Seconds(h, ChannelGetLength(h)), 7.77, 0.001);
    StreamFree(h);
    // Without it, an estimate near the truth.
    const THandle rough = StreamCreateFile(path, StreamDecode);
    ASSERT_NE(rough, 0u);
    EXPECT_NEAR(double(ChannelGetLength(rough)), double(reference.size()) * 4, 44100.0 * 8 * 0.1);
    StreamFree(rough);
  }
}

struct TSeekCase {
  const char* ext;
  std::uint32_t flags;
  bool vbr;
};
class DecodeSeek : public ::testing::TestWithParam<TSeekCase> {};

// A seek to a byte position lands on that very sample, backwards and forwards.
TEST_P(DecodeSeek, LandsOnTheSample) {
  const TSeekCase c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath(QString("seek.") + c.ext);
  TEncodeOptions options;
  options.vbr = c.vbr;
  // A rising sweep, so every position sounds different.
  TSignal s;
  s.sampleRate = 44100;
  s.channels = 2;
  const int frames = 44100 * 6;
  s.samples.resize(std::size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / 44100;
    s.samples[std::size_t(i) * 2] = float(0.4 * std::sin(2 * M_PI * (200 * t + 60 * t * t)));
    s.samples[std::size_t(i) * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 310 * t));
  }
  ASSERT_TRUE(EncodeAudio(path, s, nullptr, options));
  // The same stream that was read to its end seeks back as well as a fresh one.
  const THandle h = StreamCreateFile(path, StreamDecode | c.flags);
  ASSERT_NE(h, 0u);
  const std::vector<float> reference = PullAll(h);
  std::vector<float> buf(2000);
  for (std::int64_t frame : {std::int64_t(200000), std::int64_t(5), std::int64_t(123457),
                             std::int64_t(44100 * 5), std::int64_t(70000)}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(ChannelSetPosition(h, frame * 8));
    EXPECT_EQ(ChannelGetPosition(h), frame * 8);
    ASSERT_EQ(ChannelGetData(h, buf.data(), int(buf.size() * 4)), int(buf.size() * 4));
    double worst = 0;
    for (std::size_t i = 0; i < buf.size(); ++i)
      worst = std::max(worst, double(std::abs(buf[i] - reference[std::size_t(frame) * 2 + i])));
    EXPECT_LT(worst, 1e-4);
  }
  StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeSeek,
                         ::testing::Values(TSeekCase{"wav", 0, false}, TSeekCase{"flac", 0, false},
                                           TSeekCase{"ogg", 0, false}, TSeekCase{"ogg", StreamPrescan, false},
                                           TSeekCase{"flac", StreamPrescan, false},
                                           TSeekCase{"m4a", StreamPrescan, false},
                                           TSeekCase{"mp3", StreamPrescan, false},
                                           TSeekCase{"mp3", StreamPrescan, true}),
                         [](const auto& info) {
                           return std::string(info.param.ext) + (info.param.vbr ? "_vbr" : "") +
                                  (info.param.flags ? "_prescan" : "");
                         });

TEST(DecodeErrors, ReportCodes) {
  QTemporaryDir dir;
  EXPECT_EQ(StreamCreateFile(dir.filePath("missing.mp3"), StreamDecode), 0u);
  EXPECT_EQ(ErrorGetCode(), ErrorFileOpen);
  QFile junk(dir.filePath("junk.mp3"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  QByteArray noise(5000, '\0');
  for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) & 0x3f);
  junk.write(noise);
  junk.close();
  EXPECT_EQ(StreamCreateFile(junk.fileName(), StreamDecode), 0u);
  EXPECT_EQ(ErrorGetCode(), ErrorFileFormat);
  EXPECT_EQ(ChannelGetLength(12345678), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorHandle);
  // A playback stream needs an open device.
  const QString wav = dir.filePath("a.wav");
  ASSERT_TRUE(EncodeAudio(wav, MakeTone(0.2)));
  {
    TNullDevice device;
    ASSERT_TRUE(device.Opened());
    const THandle played = StreamCreateFile(wav, 0);
    ASSERT_NE(played, 0u);
    std::vector<float> buf(100);
    EXPECT_EQ(ChannelGetData(played, buf.data(), 400), -1);  // not decode-only
    EXPECT_TRUE(StreamFree(played));
    EXPECT_FALSE(StreamFree(played));
    EXPECT_EQ(ErrorGetCode(), ErrorHandle);
  }
  EXPECT_EQ(StreamCreateFile(wav, 0), 0u);
  EXPECT_EQ(ErrorGetCode(), ErrorInit);
}

TEST(DecodeConversions, BytesAndSeconds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mono.wav");
  ASSERT_TRUE(EncodeAudio(path, MakeTone(1.0, 440, 0.5, 22050, 1)));
  const THandle h = StreamCreateFile(path, StreamDecode);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ChannelSeconds2Bytes(h, 1.0), 22050 * 4);
  EXPECT_EQ(ChannelSeconds2Bytes(h, 0.5), 11025 * 4);
  EXPECT_EQ(ChannelSeconds2Bytes(h, 0.00003), 0);  // frame aligned, truncated
  EXPECT_DOUBLE_EQ(ChannelBytes2Seconds(h, 22050 * 4 * 3), 3.0);
  EXPECT_EQ(ChannelSeconds2Bytes(h, -1), -1);
  EXPECT_EQ(ErrorGetCode(), ErrorIllegalParam);
  EXPECT_EQ(ChannelGetLength(h), 22050 * 4);
  StreamFree(h);
}

// A push stream delivers what was fed, stalls while empty and ends once told.
TEST(PushStream, DeliversFedSamples) {
  const THandle h = StreamCreatePush(8000, 1, StreamDecode);
  ASSERT_NE(h, 0u);
  std::vector<float> in = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(StreamPutData(h, in.data(), 16), 16);
  std::vector<float> out(8, 0.0f);
  EXPECT_EQ(ChannelGetData(h, out.data(), 32), 16);
  EXPECT_FLOAT_EQ(out[3], 0.4f);
  EXPECT_EQ(ChannelGetData(h, out.data(), 32), 0);
  EXPECT_EQ(ChannelIsActive(h), TActive::Playing);  // stalled, not ended
  EXPECT_GE(StreamPutData(h, in.data(), 8, true), 0);
  EXPECT_EQ(ChannelGetData(h, out.data(), 32), 8);
  EXPECT_EQ(ChannelIsActive(h), TActive::Stopped);
  EXPECT_EQ(StreamPutData(h, in.data(), 6), -1);  // not whole frames
  StreamFree(h);
}

// Over a local HTTP server: the same samples as the file; a missing file
// and a closed port are "cannot open".
TEST(NetworkStream, DecodesOverHttp) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed; no local HTTP server";
  QTemporaryDir dir;
  const QString path = dir.filePath("tone.mp3");
  ASSERT_TRUE(EncodeAudio(path, MakeTone(1.0, 440, 0.5)));
  const int port = 20000 + int(getpid() % 20000);
  TChild server;
  ASSERT_TRUE(server.Start(
      "python3",
      {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1", "--directory", dir.path()}, {},
      false));
  const QString base = QString("http://127.0.0.1:%1/").arg(port);
  THandle h = 0;
  for (int attempt = 0; attempt < 100 && !h; ++attempt) {
    h = StreamCreateUrl(base + "tone.mp3", StreamDecode);
    if (!h) usleep(50000);  // the server is still starting
  }
  ASSERT_NE(h, 0u) << "error " << ErrorGetCode();
  TChannelInfo info;
  ChannelGetInfo(h, info);
  EXPECT_EQ(info.kind, TStreamKind::Url);
  const auto viaHttp = PullAll(h);
  StreamFree(h);
  const THandle file = StreamCreateFile(path, StreamDecode);
  const auto direct = PullAll(file);
  StreamFree(file);
  ASSERT_EQ(viaHttp.size(), direct.size());
  for (std::size_t i = 0; i < direct.size(); ++i) ASSERT_EQ(viaHttp[i], direct[i]) << i;

  EXPECT_EQ(StreamCreateUrl(base + "missing.mp3", StreamDecode), 0u);
  EXPECT_EQ(ErrorGetCode(), ErrorFileOpen);
  server.Stop();
  EXPECT_EQ(StreamCreateUrl(base + "tone.mp3", StreamDecode), 0u);
  EXPECT_EQ(ErrorGetCode(), ErrorFileOpen);
  EXPECT_EQ(StreamCreateUrl("no address", StreamDecode), 0u);
  EXPECT_EQ(ErrorGetCode(), ErrorFileOpen);
}

// Over the caller's own I/O context: a file held in memory, seekable.
struct TMemoryReader {
  QByteArray data;
  qint64 pos = 0;
  static int Read(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<TMemoryReader*>(opaque);
    const qint64 n = std::min<qint64>(size, self->data.size() - self->pos);
    if (n <= 0) return AVERROR_EOF;
    std::memcpy(buf, self->data.constData() + self->pos, std::size_t(n));
    self->pos += n;
    return int(n);
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<TMemoryReader*>(opaque);
    if (whence == AVSEEK_SIZE) return self->data.size();
    const qint64 base = (whence & 3) == SEEK_CUR   ? self->pos
                        : (whence & 3) == SEEK_END ? self->data.size()
                                                   : 0;
    self->pos = std::clamp<qint64>(base + offset, 0, self->data.size());
    return self->pos;
  }
};

TEST(IoStream, DecodesFromTheCallersContext) {
  QTemporaryDir dir;
  const QString path = dir.filePath("tone.flac");
  ASSERT_TRUE(EncodeAudio(path, MakeTone(1.0, 440, 0.5)));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  TMemoryReader reader{f.readAll()};
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(4096));
  struct TIoFree {
    void operator()(AVIOContext* c) const {
      av_freep(&c->buffer);
      avio_context_free(&c);
    }
  };
  std::unique_ptr<AVIOContext, TIoFree> io(
      avio_alloc_context(buffer, 4096, 0, &reader, &TMemoryReader::Read, nullptr, &TMemoryReader::Seek));
  const THandle h = StreamCreateIo(io.get(), StreamDecode);
  ASSERT_NE(h, 0u) << "error " << ErrorGetCode();
  const auto all = PullAll(h);
  EXPECT_EQ(all.size(), 44100u * 2);
  ASSERT_TRUE(ChannelSetPosition(h, 30000 * 8));
  std::vector<float> part(200);
  ASSERT_EQ(ChannelGetData(h, part.data(), 800), 800);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(part[std::size_t(i)], all[30000 * 2 + std::size_t(i)]);
  StreamFree(h);
  EXPECT_EQ(StreamCreateIo(nullptr, StreamDecode), 0u);
  EXPECT_EQ(ErrorGetCode(), ErrorIllegalParam);
}

}  // namespace

namespace {

// The mono flag folds the file's channels into their average.
TEST(DecodeMono, FoldsChannels) {
  QTemporaryDir dir;
  TSignal s;
  s.channels = 2;
  s.samples.resize(2 * 4410);
  for (int i = 0; i < 4410; ++i) {
    s.samples[std::size_t(i) * 2] = 0.5f;
    s.samples[std::size_t(i) * 2 + 1] = -0.25f;
  }
  const QString path = dir.filePath("two.flac");
  ASSERT_TRUE(EncodeAudio(path, s));
  const THandle h = StreamCreateFile(path, StreamDecode | StreamMono);
  ASSERT_NE(h, 0u);
  TChannelInfo info;
  ChannelGetInfo(h, info);
  EXPECT_EQ(info.channels, 1);
  const auto mono = PullAll(h);
  ASSERT_EQ(mono.size(), 4410u);
  EXPECT_NEAR(mono[100], 0.125f, 1e-4);
  EXPECT_EQ(ChannelGetLength(h), 4410 * 4);
  StreamFree(h);
}

}  // namespace

namespace {

// The sound of a video file is its first audio stream; the picture is skipped.
TEST(DecodeVideo, TakesTheSoundTrack) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  for (const char* ext : {"mp4", "mkv", "avi"}) {
    SCOPED_TRACE(ext);
    const QString path = dir.filePath(QString("clip.") + ext);
    TChild make;
    ASSERT_TRUE(
        make.Start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f",
                              "lavfi", "-i", "sine=frequency=500:sample_rate=44100", "-t", "1.5", path}));
    ASSERT_TRUE(make.Finish(nullptr));
    std::vector<float> reference;
    ASSERT_TRUE(FfmpegDecode(path, reference));
    const THandle h = StreamCreateFile(path, StreamDecode);
    ASSERT_NE(h, 0u) << "error " << ErrorGetCode();
    const auto ours = PullAll(h);
    EXPECT_EQ(ours.size(), reference.size());
    EXPECT_GT(Rms(ours.data(), ours.size()), 0.01);
    StreamFree(h);
  }
}

}  // namespace

namespace {

// Raw ADTS AAC without pre-scan: the length comes from the frame headers, not
// from a bit rate guessed at the quiet start; equal to what is delivered.
TEST(DecodeLength, AdtsFromItsFrameHeaders) {
  QTemporaryDir dir;
  TSignal signal = airvane::test::MakeSilence(3, 44100);
  airvane::test::Append(signal, MakeTone(16.2, 440, 0.5, 44100));
  const QString path = dir.filePath("quiet.aac");
  ASSERT_TRUE(EncodeAudio(path, signal));
  // Behind an ID3v2 tag, as taggers leave them.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray bytes = f.readAll();
  f.close();
  QByteArray tag("ID3\x04\x00\x00\x00\x00\x01\x00", 10);
  tag.append(QByteArray(128, '\0'));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(tag + bytes);
  f.close();
  const THandle h = StreamCreateFile(path, StreamDecode);
  ASSERT_NE(h, 0u);
  const std::int64_t stated = ChannelGetLength(h);
  const std::size_t delivered = PullAll(h).size();
  std::printf("stated %.3f s, delivered %.3f s\n", ChannelBytes2Seconds(h, stated),
              ChannelBytes2Seconds(h, std::int64_t(delivered) * 4));
  EXPECT_EQ(stated, std::int64_t(delivered) * 4);
  StreamFree(h);
}

}  // namespace

namespace {

std::int64_t BytesReadSoFar() {
  QFile io("/proc/self/io");
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// The format probe is bounded: a huge file of nothing (3 GB, sparse, named
// ".mp3") is given up after a few megabytes, not read to its end.
TEST(DecodeErrors, AHugeEmptyFileCostsLittle) {
  QTemporaryDir dir;
  QFile f(dir.filePath("huge.mp3"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  if (!f.resize(qint64(3) << 30)) GTEST_SKIP() << "the file system does not take a 3 GB sparse file";
  f.close();
  const std::int64_t before = BytesReadSoFar();
  if (before < 0) GTEST_SKIP() << "no I/O counters in /proc";
  for (const std::uint32_t flags : {0u, std::uint32_t(StreamPrescan)}) {
    const THandle h = StreamCreateFile(f.fileName(), StreamDecode | flags);
    if (h) StreamFree(h);
    EXPECT_EQ(h, 0u);
  }
  const std::int64_t read = BytesReadSoFar() - before;
  std::printf("read %.1f MB of the 3 GB file\n", double(read) / 1e6);
  EXPECT_LT(read, std::int64_t(64) << 20);
}

}  // namespace

namespace {

// MP3 pre-scans read the frame headers alone; made by ffmpeg's LAME in several
// shapes (tags at both ends, mono, MPEG-2 rates, VBR), the length before
// decoding is what is delivered, and a seek lands on the sample.
TEST(DecodeLength, Mp3PrescanByFrameHeaders) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  struct TShape {
    const char* name;
    QStringList args;
  };
  const TShape shapes[] = {
      {"tagged.mp3",
       {"-ac", "2", "-ar", "44100", "-b:a", "192k", "-id3v2_version", "3", "-write_id3v1", "1", "-metadata",
        "title=Tagged"}},
      {"mono.mp3", {"-ac", "1", "-ar", "48000", "-b:a", "96k"}},
      {"mpeg2.mp3", {"-ac", "2", "-ar", "22050", "-b:a", "64k"}},
      {"vbr.mp3", {"-ac", "2", "-ar", "32000", "-q:a", "2"}},
  };
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const QString path = dir.filePath(shape.name);
    TChild make;
    QStringList args = {"-v", "error", "-f", "lavfi", "-i", "sine=f=523:d=4.3", "-c:a", "libmp3lame"};
    args << shape.args << path;
    ASSERT_TRUE(make.Start("ffmpeg", args) && make.Finish(nullptr));
    std::vector<float> reference;
    ASSERT_TRUE(FfmpegDecode(path, reference));
    const THandle h = StreamCreateFile(path, StreamDecode | StreamPrescan);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ChannelGetLength(h), std::int64_t(reference.size()) * 4);
    TChannelInfo info;
    ASSERT_TRUE(ChannelGetInfo(h, info));
    const std::int64_t frame = std::int64_t(info.sampleRate) * 3 + 777;  // well inside, off any frame start
    ASSERT_TRUE(ChannelSetPosition(h, frame * 4 * info.channels));
    std::vector<float> got(std::size_t(64) * info.channels);
    ASSERT_EQ(ChannelGetData(h, got.data(), int(got.size() * 4)), int(got.size() * 4));
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], reference[std::size_t(frame) * info.channels + i], 1e-5) << i;
    StreamFree(h);
  }
}

}  // namespace

namespace {

// A header that lies (a frame count of four billion, or frames cut off) is
// not believed: the packet scan gives the length instead.
TEST(DecodeLength, Mp3HeaderThatLiesIsNotBelieved) {
  QTemporaryDir dir;
  const QString path = dir.filePath("liar.mp3");
  ASSERT_TRUE(EncodeAudio(path, MakeTone(2, 440, 0.5)));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  qsizetype xing = bytes.indexOf("Xing");
  if (xing < 0) xing = bytes.indexOf("Info");
  ASSERT_GT(xing, 0);
  bytes.replace(xing + 8, 4, QByteArray(4, '\xFF'));
  f.seek(0);
  f.write(bytes);
  f.close();
  const THandle plain = StreamCreateFile(path, StreamDecode);
  ASSERT_NE(plain, 0u);
  const std::size_t delivered = PullAll(plain).size();
  StreamFree(plain);
  const THandle h = StreamCreateFile(path, StreamDecode | StreamPrescan);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ChannelGetLength(h), std::int64_t(delivered) * 4);
  StreamFree(h);
  // Cut in the middle of a frame.
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.resize(bytes.size() / 2 + 7));
  f.close();
  const THandle cut = StreamCreateFile(path, StreamDecode | StreamPrescan);
  ASSERT_NE(cut, 0u);
  EXPECT_GT(ChannelGetLength(cut), 0);
  StreamFree(cut);
}

}  // namespace
