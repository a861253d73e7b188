#include "FeedKeys.h"
#include "FeedSignature.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quorel;
using quorel::test::fromHex;

namespace {

// RFC 8032, section 7.1, tests 1 to 3 (public key, message, signature).
struct Vector {
    const char* publicKey;
    const char* message;
    const char* signature;
};
const Vector rfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "5"
     "5141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "0"
     "0d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc"
     "0"
     "27beceea1ec40a"},
};

QByteArray flipBit(QByteArray data, int index)
{
    data[index / 8] = char(data[index / 8] ^ (1 << (index % 8)));
    return data;
}

}  // namespace

TEST(FeedSignature, PassesTheRfc8032Vectors)
{
    for (const Vector& v : rfc8032)
        EXPECT_TRUE(FeedSignature::verify(fromHex(v.publicKey), fromHex(v.signature), fromHex(v.message)))
            << v.publicKey;
}

TEST(FeedSignature, FailsWithOneBitFlipped)
{
    for (const Vector& v : rfc8032) {
        const QByteArray key = fromHex(v.publicKey);
        const QByteArray signature = fromHex(v.signature);
        const QByteArray message = fromHex(v.message);
        for (int bit : {0, 7, 200, 511}) EXPECT_FALSE(FeedSignature::verify(key, flipBit(signature, bit), message));
        if (!message.isEmpty()) {
            EXPECT_FALSE(FeedSignature::verify(key, signature, flipBit(message, 3)));
        }
        EXPECT_FALSE(FeedSignature::verify(flipBit(key, 9), signature, message));
        EXPECT_FALSE(FeedSignature::verify(key, signature, message + '\0'));
    }
}

TEST(FeedSignature, SignatureOfAnotherLengthIsInvalid)
{
    const Vector& v = rfc8032[2];
    const QByteArray signature = fromHex(v.signature);
    EXPECT_FALSE(FeedSignature::verify(fromHex(v.publicKey), signature.left(63), fromHex(v.message)));
    EXPECT_FALSE(FeedSignature::verify(fromHex(v.publicKey), signature + '\0', fromHex(v.message)));
    EXPECT_FALSE(FeedSignature::verify(fromHex(v.publicKey).left(31), signature, fromHex(v.message)));
}

TEST(FeedSignature, SignsWhatItVerifies)
{
    const auto keys = test::FeedKeys::generate();
    const QByteArray message = "{\"a\":1}";
    const auto signature = FeedSignature::sign(keys.privatePEM, message);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->size(), 64);
    EXPECT_TRUE(FeedSignature::verify(keys.publicRaw, *signature, message));
    EXPECT_FALSE(FeedSignature::verify(test::FeedKeys::generate().publicRaw, *signature, message));
}

TEST(FeedSignature, RefusesAKeyThatIsNotAnEd25519PrivateKey)
{
    QString error;
    EXPECT_FALSE(FeedSignature::sign("not a key", "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(FeedSignature::publicKeyOf("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
}

TEST(FeedSignature, CanonicalBytesOfANestedObject)
{
    const QByteArray text =
        R"({"z":1,"signature":"abc","url":"https://x.y/a/b","a":{"y":"a/b","b":[1,2.5,{"d":true,"c":null}],
        "B":"upper"},"é":"ção","big":9007199254740993,"neg":-3})";
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(FeedSignature::canonicalBytes(object),
              QByteArray(R"({"a":{"B":"upper","b":[1,2.5,{"c":null,"d":true}],"y":"a/b"},"big":9007199254740993,)"
                         R"("neg":-3,"url":"https://x.y/a/b","z":1,"é":"ção"})"));
}

TEST(FeedSignature, DecodesBothAlphabetsWithOrWithoutPadding)
{
    const QByteArray raw = fromHex("fbff3e");  // "+/8+" in the standard alphabet
    EXPECT_EQ(FeedSignature::decodeSignature("+/8+"), raw);
    EXPECT_EQ(FeedSignature::decodeSignature("-_8-"), raw);
    EXPECT_EQ(FeedSignature::decodeSignature("AQ"), fromHex("01"));
    EXPECT_EQ(FeedSignature::decodeSignature("AQ=="), fromHex("01"));
    EXPECT_FALSE(FeedSignature::decodeSignature("AQ =="));
    EXPECT_FALSE(FeedSignature::decodeSignature("A Q"));
    EXPECT_FALSE(FeedSignature::decodeSignature("AQ*"));
    EXPECT_FALSE(FeedSignature::decodeSignature(QString::fromUtf8("AQé")));
}

TEST(FeedSignature, PublicKeyTextMustBe32BytesInStandardBase64)
{
    const QByteArray raw = fromHex(rfc8032[0].publicKey);
    EXPECT_EQ(FeedSignature::decodePublicKey(QString::fromLatin1(raw.toBase64())), raw);
    EXPECT_FALSE(FeedSignature::decodePublicKey(""));
    EXPECT_FALSE(FeedSignature::decodePublicKey(QString::fromLatin1(raw.left(31).toBase64())));
    EXPECT_FALSE(FeedSignature::decodePublicKey(
        QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding)).replace('1', '-')));
}
