#include "server/주소별제한.h"

bool 주소별제한::연결잡기(const QString& 주소, int& 열린수) {
    auto it = 연결_.find(주소);
    열린수 = it == 연결_.end() ? 0 : *it;
    if (열린수 >= 연결최대_) {
        return false;
    }
    if (it == 연결_.end()) {
        연결_.insert(주소, 1);
    } else {
        ++*it;
    }
    ++열린수;
    return true;
}

void 주소별제한::연결놓기(const QString& 주소) {
    auto it = 연결_.find(주소);
    if (it != 연결_.end() && --*it <= 0) {
        연결_.erase(it);
    }
}

bool 주소별제한::가입허용(const QString& 주소, 시각 지금) {
    가입셈& n = 가입_[주소];
    if (n.수 == 0 || 지금 - n.시작 >= k가입창) {
        n = {지금, 0};
    }
    if (n.수 >= 분당가입_) {
        return false;
    }
    ++n.수;
    return true;
}

void 주소별제한::가입되돌리기(const QString& 주소, 시각 그때) {
    const auto it = 가입_.find(주소);
    if (it != 가입_.end() && it->수 > 0 && 그때 >= it->시작) {
        --it->수;
    }
}

void 주소별제한::잊기(시각 지금) {
    for (auto it = 가입_.begin(); it != 가입_.end();) {
        it = 지금 - it->시작 >= k가입창 ? 가입_.erase(it) : std::next(it);
    }
}
