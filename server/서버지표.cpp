/*
 * Counts requests, worker outcomes and connections in relaxed atomic counters and renders them at
 * each scrape as Prometheus text. A request lands in a flat array at its code's slot times the
 * result count plus its result, so any unknown code falls into the shared "other" slot. 텍스트 writes
 * a HELP and TYPE header before each metric, skips request pairs never counted, and appends the
 * latency histograms, the store's metrics and the certificate expiry only when those are present.
 */
#include "server/서버지표.h"

#include "link/ServerUtil.h"
#include "server/저장소상태.h"

namespace {

// The order here must match the slots 코드번호 returns, and the result names must follow the 결과 enum's
// order; the static_assert checks only that the counts agree.
const char* const k코드이름[] = {"100001", "110001", "120001", "999998", "other"};
const char* const k결과이름[] = {"ok",        "refused",    "blocked", "locked",  "busy",
                                 "throttled", "unreadable", "error",   "unknown", "malformed"};
static_assert(std::size(k결과이름) == std::size_t(서버지표::결과::개수));
// Picked by 처리결과종류's underlying value in 로그인끝 and 가입끝, so this order has to follow that enum's.
const char* const k종류이름[] = {"accepted", "refused", "blocked", "locked", "error"};

// Slots 0 to 3 for the known codes; anything else, the empty code included, gets 4.
int 코드번호(const QString& 코드) {
    if (코드 == 코드_로그인) {
        return 0;
    }
    if (코드 == 코드_회원가입) {
        return 1;
    }
    if (코드 == 코드_버젼) {
        return 2;
    }
    if (코드 == 코드_서버날짜) {
        return 3;
    }
    return 4;
}

// 설명 goes in as it is, so it must hold no newline or backslash, which Prometheus would read as the
// end of the line or an escape.
void 줄(QByteArray& out, const char* 이름, const char* 종류, const char* 설명) {
    out += "# HELP ";
    out += 이름;
    out += ' ';
    out += 설명;
    out += "\n# TYPE ";
    out += 이름;
    out += ' ';
    out += 종류;
    out += '\n';
}

} // namespace

// 오류, and any value outside the listed cases, reaches the return after the switch.
서버지표::결과 서버지표::결과로(처리결과종류 종류) {
    switch (종류) {
    case 처리결과종류::성공:
        return 결과::성공;
    case 처리결과종류::거절:
        return 결과::거절;
    case 처리결과종류::블럭:
        return 결과::블럭;
    case 처리결과종류::잠김:
        return 결과::잠김;
    case 처리결과종류::오류:
        break;
    }
    return 결과::오류;
}

// A refused sign-up ("110001", slot 1, 거절 = 1) adds to element 1 × 10 + 1 = 11; relaxed order is
// enough because no counter is read together with another.
void 서버지표::요청(const QString& 코드, 결과 r) {
    요청들_[std::size_t(코드번호(코드) * kResultCount + int(r))].fetch_add(
        1, std::memory_order_relaxed);
}

void 서버지표::로그인끝(처리결과종류 종류, std::chrono::steady_clock::duration 걸린시간) {
    // 종류 is the index itself, so it must be below kKindCount.
    로그인들_[std::size_t(종류)].fetch_add(1, std::memory_order_relaxed);
    로그인시간_.기록(걸린시간);
}

void 서버지표::가입끝(처리결과종류 종류, std::chrono::steady_clock::duration 걸린시간) {
    가입들_[std::size_t(종류)].fetch_add(1, std::memory_order_relaxed);
    가입시간_.기록(걸린시간);
}

// Each counter is loaded on its own, so a scrape taken while others count may show counters from
// slightly different moments.
QByteArray 서버지표::텍스트() const {
    QByteArray out;
    줄(out, "dorvan_requests_total", "counter", "Requests answered, by code and result.");
    for (int c = 0; c < kCodeCount; ++c) {
        for (int r = 0; r < kResultCount; ++r) {
            const quint64 n = 요청들_[std::size_t(c * kResultCount + r)].load();
            // Pairs still at zero are left out, so a pair first appears once it is counted.
            if (n == 0) {
                continue;
            }
            out += "dorvan_requests_total{code=\"";
            out += k코드이름[c];
            out += "\",result=\"";
            out += k결과이름[r];
            out += "\"} " + QByteArray::number(n) + '\n';
        }
    }
    // Unlike requests, every outcome line is written, zeros included.
    const auto 종류별 = [&](const char* 이름, const char* 설명, const auto& 셈들) {
        줄(out, 이름, "counter", 설명);
        for (int k = 0; k < kKindCount; ++k) {
            out += 이름;
            out += "{result=\"";
            out += k종류이름[k];
            out += "\"} " + QByteArray::number(셈들[std::size_t(k)].load()) + '\n';
        }
    };
    종류별("dorvan_logins_total", "Logins handled by the workers, by outcome.", 로그인들_);
    종류별("dorvan_signups_total", "Sign-ups handled by the workers, by outcome.", 가입들_);

    줄(out, "dorvan_open_connections", "gauge", "Connections from launchers now open.");
    out += "dorvan_open_connections " + QByteArray::number(열린연결_.load()) + '\n';
    줄(out, "dorvan_connections_total", "counter",
       "Connections that sent a first byte, by transport (TLS or plain frames).");
    out += "dorvan_connections_total{transport=\"plain\"} " + QByteArray::number(평문연결_.load()) +
           '\n';
    out +=
        "dorvan_connections_total{transport=\"tls\"} " + QByteArray::number(TLS연결_.load()) + '\n';
    줄(out, "dorvan_tls_handshake_failures_total", "counter",
       "TLS handshakes that failed (bad or hostile clients, wrong versions).");
    out += "dorvan_tls_handshake_failures_total " + QByteArray::number(TLS악수실패_.load()) + '\n';
    줄(out, "dorvan_hash_jobs_queued", "gauge", "Logins and sign-ups waiting for a worker.");
    // Reads 0 until 대기작업함수 is set.
    out += "dorvan_hash_jobs_queued " + QByteArray::number(대기작업_ ? 대기작업_() : 0) + '\n';
    줄(out, "dorvan_hash_jobs_queue_capacity", "gauge",
       "Logins and sign-ups that may wait for a worker; beyond, they are answered busy.");
    out += "dorvan_hash_jobs_queue_capacity " + QByteArray::number(대기작업한도_) + '\n';

    줄(out, "dorvan_login_duration_seconds", "histogram",
       "Time from a login frame's arrival to its reply, queueing included.");
    로그인시간_.쓰기(out, "dorvan_login_duration_seconds");
    줄(out, "dorvan_request_duration_seconds", "histogram",
       "Time from a login or sign-up frame's arrival to its reply, queueing included.");
    // The login histogram goes out a second time, labelled as code 100001 of the shared
    // request-duration metric.
    로그인시간_.쓰기(out, "dorvan_request_duration_seconds", "code=\"100001\"");
    가입시간_.쓰기(out, "dorvan_request_duration_seconds", "code=\"110001\"");
    if (저장소_) {
        저장소_->지표쓰기(out);
    }
    // With no function set, or one returning 0 or less, the metric and its header are both left
    // out.
    if (const qint64 만료 = 인증서만료_ ? 인증서만료_() : 0; 만료 > 0) {
        줄(out, "dorvan_tls_certificate_expiry_timestamp_seconds", "gauge",
           "When the TLS certificate the server offers expires (Unix time).");
        out += "dorvan_tls_certificate_expiry_timestamp_seconds " + QByteArray::number(만료) + '\n';
    }
    return out;
}
