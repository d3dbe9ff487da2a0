// The PROXY header reader on any bytes, asked after every byte as the I/O loop may ask it.
//
// Checked: the answer never goes back on itself (once a header is read or refused, more bytes
// change nothing), a header read is no longer than the bytes seen and within the bounds of its
// version, and "need more" only ever answers bytes that could still begin a header.

#include "fuzz/check.h"
#include "server/프록시헤더.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView all(reinterpret_cast<const char*>(data), qsizetype(size));
    프록시읽기 first;
    qsizetype decidedAt = -1;
    for (qsizetype n = 0; n <= all.size(); ++n) {
        const 프록시읽기 r = 프록시헤더읽기(all.first(n));
        if (decidedAt >= 0) {
            FUZZ_CHECK(r.결과 == first.결과);
            FUZZ_CHECK(r.주소 == first.주소);
            FUZZ_CHECK(r.길이 == first.길이);
            continue;
        }
        if (r.결과 == 프록시읽기::상태::더필요) {
            FUZZ_CHECK(프록시헤더모양(all.first(n)) != 헤더모양::아님);
            FUZZ_CHECK(n < kMaxProxyV2Bytes);
            continue;
        }
        first = r;
        decidedAt = n;
        if (r.결과 == 프록시읽기::상태::끝) {
            FUZZ_CHECK(r.길이 == n);
            FUZZ_CHECK(r.길이 <= (all.front() == 'P' ? kMaxProxyV1Bytes : kMaxProxyV2Bytes));
            FUZZ_CHECK(프록시헤더모양(all.first(n)) == 헤더모양::맞음);
        } else {
            FUZZ_CHECK(!r.이유.isEmpty());
        }
    }
    return 0;
}
