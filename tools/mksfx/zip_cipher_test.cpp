/*
 * Enciphers with the packer's code and deciphers with the installer's, so the two must agree on
 * header, check byte and key schedule. The fixture builds the CRC table once, before the tests,
 * because the key schedule needs it. A second test looks only at the headers: equal inputs must
 * repeat them and a change to one input must alter them.
 */
#include "tools/mksfx/zip_cipher.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

class ZipCipher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sfx::AllocateCrcTable();
  }

  // Deciphers with the installer's own password test and key stream.
  static bool InstallerDecrypts(const std::vector<uint8_t>& enciphered, const std::string& password,
                                uint32_t crc, std::vector<uint8_t>* plain) {
    uint8_t block[24];
    // Copies a whole header without checking the length, so `enciphered` must hold at least 12
    // bytes.
    std::copy(enciphered.begin(), enciphered.begin() + 12, block + 12);
    if (!sfx::CheckPassword(block, 12, 0, crc, 0x5A5A0000, password.data(),
                            static_cast<int32_t>(password.size()))) {
      return false;
    }
    plain->clear();
    // DecryptByte and UpdateKeys take no key argument: they carry on from the state CheckPassword
    // leaves, so it must have succeeded first. The keys advance with the plain byte, which is why
    // each byte is deciphered before the update.
    for (size_t i = 12; i < enciphered.size(); ++i) {
      uint8_t p = enciphered[i] ^ sfx::DecryptByte();
      sfx::UpdateKeys(p);
      plain->push_back(p);
    }
    return true;
  }
};

TEST_F(ZipCipher, TheInstallersDecryptionRecoversTheData) {
  // The CRC need not belong to the data: packing uses only its high byte, C0, and both sides are
  // given the same value.
  const uint32_t crc = 0xC0FFEE11;
  // Empty data leaves nothing but the header, so the deciphering loop does not run at all.
  for (const std::string& data : {std::string(), std::string("x"), std::string(5000, 'z')}) {
    for (const std::string& password : {std::string("p"), std::string(MaxPasswordLength, '#')}) {
      SCOPED_TRACE(data.size());
      std::vector<uint8_t> enciphered =
          EncryptEntry(Bytes(data), password, "name", Sha256Digest{}, crc);
      ASSERT_EQ(enciphered.size(), data.size() + EncryptionHeaderSize);
      std::vector<uint8_t> plain;
      ASSERT_TRUE(InstallerDecrypts(enciphered, password, crc, &plain));
      EXPECT_EQ(plain, Bytes(data));
      // A one-byte check lets about one wrong password in 256 through by chance, so the test fails
      // only if the data comes out right as well.
      EXPECT_FALSE(InstallerDecrypts(enciphered, password + "!", crc, &plain) &&
                   plain == Bytes(data));
    }
  }
}

TEST_F(ZipCipher, HeadersRepeatForEqualInputsAndDifferOtherwise) {
  const std::vector<uint8_t> data = Bytes("the same data");
  const Sha256Digest digest = Sha256Of(data.data(), data.size());
  Sha256Digest otherDigest = digest;
  otherDigest[0] ^= 1;
  auto header = [&](const std::string& password, const std::string& name, const Sha256Digest& d) {
    std::vector<uint8_t> e = EncryptEntry(data, password, name, d, 0x12345678);
    // These 12 bytes are already enciphered, so the password affects them twice, through the hash
    // and through the keys.
    return std::vector<uint8_t>(e.begin(), e.begin() + EncryptionHeaderSize);
  };
  const auto base = header("pw", "a.txt", digest);
  EXPECT_EQ(header("pw", "a.txt", digest), base);
  EXPECT_NE(header("pw2", "a.txt", digest), base);
  EXPECT_NE(header("pw", "b.txt", digest), base);
  EXPECT_NE(header("pw", "a.txt", otherDigest), base);
  // Fields are length-prefixed: moving a byte from the password to the name changes the header.
  EXPECT_NE(header("pwa", ".txt", digest), header("pw", "a.txt", digest));
}

}  // namespace
}  // namespace sfx::mksfx
