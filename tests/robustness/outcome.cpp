/*
 * Runs the installer in a folder of its own and judges what it leaves there, with helpers that
 * build and read ZIP bytes for the damaged archives. Scene::Install empties the run folder, starts
 * the installer and returns its output; Scene::Verify then compares that output and the files on
 * disk with an Outcome. Verify reads what the latest Install left, so it has to be called before
 * the next one. Fixtures sit beside the run folder and outlast every run.
 */
#include "tests/robustness/outcome.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

namespace sfxtest {

// `run_` is built from `work_`, and the other three from `run_`, so the class must declare them in
// that order.
Scene::Scene()
    : run_(work_ / "run"), dest_(run_ / "dest"), temp_(run_ / "tmp"), cwd_(run_ / "cwd") {
  fs::create_directories(work_ / "fixtures");
}

// The destination is not created here: `prepare` may fill it, and otherwise a test can tell
// whether the installer made it.
RunOutput Scene::Install(const fs::path& image, const std::string& laterKeys, const std::function<void()>& prepare) {
  fs::remove_all(run_);
  fs::create_directories(temp_);
  fs::create_directories(cwd_);
  if (prepare) prepare();
  const fs::path before = fs::current_path();
  // Anything the installer writes to a relative path lands in this empty folder, where Verify
  // looks for it.
  fs::current_path(cwd_);
  RunOutput output = RunInstaller(image, "\x15" + dest_.string() + "\n" + laterKeys, temp_);
  fs::current_path(before);
  return output;
}

// The checks don't stop at the first failure, and each carries the full output. An empty Outcome
// still gets the general rules: no file in progress, no unreported damage, nothing outside the
// allowed folders.
void Scene::Verify(const RunOutput& output, const Outcome& expected, const FileList& originals) const {
  const std::string log = "\n" + output.Joined();
  for (const std::string& line : expected.lines) EXPECT_TRUE(output.Has(line)) << line << log;
  for (const std::string& line : expected.absent) EXPECT_FALSE(output.Has(line)) << line << log;
  const std::map<std::string, std::string> tree = ReadTree(dest_);
  for (const auto& [name, content] : expected.intact) {
    const auto found = tree.find(name);
    EXPECT_TRUE(found != tree.end() && found->second == content) << name << " not intact" << log;
  }
  std::map<std::string, std::string> original(originals.begin(), originals.end());
  for (const std::string& name : expected.damaged) EXPECT_EQ(tree.count(name), 0u) << name << " left behind" << log;
  for (const auto& [name, content] : tree) {
    EXPECT_EQ(fs::path(name).filename().string().rfind(".sfx-", 0), std::string::npos) << name << " left behind" << log;
  }
  for (const std::string& name : expected.missing) EXPECT_EQ(tree.count(name), 0u) << name << log;

  // A file that is not what was archived under its name is never passed over in silence: the
  // run reports it, or an entry of unknown method that abandoned the install.
  for (const auto& [name, content] : tree) {
    // Names that were never archived are skipped. An old file kept under an archived name counts
    // as different, so it too needs a report.
    const auto archived = original.find(name);
    if (archived != original.end() && archived->second != content) {
      EXPECT_TRUE(output.Has(CrcMessage) || output.Has(MethodMessage)) << name << " damaged without a report" << log;
    }
  }
  // Nothing is written outside the install and temporary folders.
  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(run_)) top.insert(entry.path().filename().string());
  // The destination may or may not exist, so it is left out of the exact comparison.
  top.erase("dest");
  EXPECT_EQ(top, (std::set<std::string>{"cwd", "tmp"})) << log;
  EXPECT_TRUE(fs::is_empty(cwd_)) << "files in the current folder" << log;
  std::set<std::string> temporary;
  for (const auto& [name, content] : ReadTree(temp_)) {
    // ReadTree gives folders this text as content; empty folders may stay behind, files may not.
    if (content != "<folder>") temporary.insert(name);
  }
  EXPECT_EQ(temporary, std::set<std::string>{}) << log;
}

// The compressed size is taken from the data, but CRC and uncompressed size are written as given,
// so an entry can lie: a long stream may declare 100 bytes. The extra field length stays 0.
std::string LocalEntryBytes(const LocalEntry& entry) {
  std::string header(30, '\0');
  PutU32(header, 0, 0x04034B50u);
  PutU16(header, 4, 20);
  PutU16(header, 6, entry.flags);
  PutU16(header, 8, entry.method);
  PutU16(header, 10, 0x6000);
  PutU16(header, 12, 0x5021);
  PutU32(header, 14, entry.crc);
  PutU32(header, 18, static_cast<uint32_t>(entry.data.size()));
  PutU32(header, 22, entry.uncompressedSize);
  PutU16(header, 26, static_cast<uint16_t>(entry.name.size()));
  return header + entry.name + entry.data;
}

// 4 + 42 = 46 bytes, the fixed part of a central directory header, zero after its signature.
std::string CentralDirectoryStart() { return std::string("PK\x01\x02", 4) + std::string(42, '\0'); }

uint32_t Crc32Of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string RawDeflate(const std::string& bytes) {
  z_stream stream{};
  // Negative window bits give a raw stream without zlib header or checksum, as ZIP stores it.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the worst case, so a single Z_FINISH call completes the stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Little-endian. The casts keep bytes above 0x7F from being sign-extended; the caller ensures that
// `offset + 1` is inside the string.
uint16_t GetU16(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

uint32_t GetU32(const std::string& bytes, size_t offset) {
  return static_cast<uint32_t>(GetU16(bytes, offset)) | static_cast<uint32_t>(GetU16(bytes, offset + 2)) << 16;
}

size_t NameOffset(const std::string& zip, int index) { return LocalHeaderOffset(zip, index) + 30; }

// Lengths come from the header itself, so a damaged one moves the result. For "a.txt" at 0 without
// extra field: 30 + 5 + 0 = 35.
size_t DataOffset(const std::string& zip, int index) {
  const size_t header = LocalHeaderOffset(zip, index);
  return header + 30 + GetU16(zip, header + 26) + GetU16(zip, header + 28);
}

}  // namespace sfxtest
