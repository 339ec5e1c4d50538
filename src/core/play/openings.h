#pragma once

#include "chess/types.h"

#include <QList>
#include <QString>
#include <array>
#include <vector>

namespace tarnwick::play {

// One row of the opening names: a family (with its category) or a family's variation
// (with none: it belongs to its family's). A variation's Chinese name is its family's,
// a full-width colon and the variation's own.
struct OpeningName {
    const char* name;
    const char* name_zh;
    const char* category;
};

inline constexpr std::array<const char*, 5> OPENING_CATEGORIES{"open", "semi_open", "closed",
                                                               "flank", "other"};
inline constexpr const char* OPENINGS_RELATIVE = "assets/openings.pgn";

// Every family and variation the catalogue names. A family not listed is "other" and
// keeps its English name; so does a variation not listed.
inline constexpr std::array<OpeningName, 61> OPENING_NAMES{{
    {"Italian Game", "意大利开局", "open"},
    {"Ruy Lopez", "西班牙开局", "open"},
    {"Scotch Game", "苏格兰开局", "open"},
    {"Petrov Defense", "彼得罗夫防御", "open"},
    {"Philidor Defense", "菲利多尔防御", "open"},
    {"Four Knights Game", "四马开局", "open"},
    {"Bishop's Opening", "飞象开局", "open"},
    {"Vienna Game", "维也纳开局", "open"},
    {"King's Gambit Accepted", "王翼弃兵接受", "open"},
    {"Sicilian Defense", "西西里防御", "semi_open"},
    {"French Defense", "法兰西防御", "semi_open"},
    {"Caro-Kann Defense", "卡罗-卡恩防御", "semi_open"},
    {"Scandinavian Defense", "斯堪的纳维亚防御", "semi_open"},
    {"Alekhine Defense", "阿廖欣防御", "semi_open"},
    {"Pirc Defense", "皮尔茨防御", "semi_open"},
    {"Modern Defense", "现代防御", "semi_open"},
    {"Queen's Gambit Declined", "后翼弃兵拒绝", "closed"},
    {"Slav Defense", "斯拉夫防御", "closed"},
    {"Semi-Slav Defense", "半斯拉夫防御", "closed"},
    {"Queen's Gambit Accepted", "后翼弃兵接受", "closed"},
    {"Catalan Opening", "加泰罗尼亚开局", "closed"},
    {"Nimzo-Indian Defense", "尼姆佐-印度防御", "closed"},
    {"Queen's Indian Defense", "后翼印度防御", "closed"},
    {"Bogo-Indian Defense", "博戈-印度防御", "closed"},
    {"King's Indian Defense", "王翼印度防御", "closed"},
    {"Grunfeld Defense", "格林菲尔德防御", "closed"},
    {"Modern Benoni", "现代别诺尼", "closed"},
    {"Benko Gambit", "本柯弃兵", "closed"},
    {"Dutch Defense", "荷兰防御", "closed"},
    {"London System", "伦敦体系", "closed"},
    {"Trompowsky Attack", "特龙波夫斯基攻击", "closed"},
    {"English Opening", "英国式开局", "flank"},
    {"Reti Opening", "列蒂开局", "flank"},
    {"King's Indian Attack", "王翼印度攻击", "flank"},
    {"Bird Opening", "伯德开局", "flank"},
    {"Italian Game: Giuoco Piano", "意大利开局：平静变例", nullptr},
    {"Italian Game: Two Knights Defense", "意大利开局：双马防御", nullptr},
    {"Ruy Lopez: Morphy Defense", "西班牙开局：莫菲防御", nullptr},
    {"Ruy Lopez: Berlin Defense", "西班牙开局：柏林防御", nullptr},
    {"Ruy Lopez: Exchange Variation", "西班牙开局：交换变例", nullptr},
    {"Scotch Game: Classical", "苏格兰开局：古典变例", nullptr},
    {"Scotch Game: Mieses", "苏格兰开局：米泽斯变例", nullptr},
    {"Sicilian Defense: Najdorf", "西西里防御：纳伊多夫变例", nullptr},
    {"Sicilian Defense: Dragon", "西西里防御：龙式变例", nullptr},
    {"Sicilian Defense: Classical", "西西里防御：古典变例", nullptr},
    {"Sicilian Defense: Sveshnikov", "西西里防御：斯维什尼科夫变例", nullptr},
    {"Sicilian Defense: Taimanov", "西西里防御：泰曼诺夫变例", nullptr},
    {"Sicilian Defense: Accelerated Dragon", "西西里防御：加速龙式", nullptr},
    {"Sicilian Defense: Alapin", "西西里防御：阿拉平变例", nullptr},
    {"French Defense: Winawer", "法兰西防御：维纳维尔变例", nullptr},
    {"French Defense: Classical", "法兰西防御：古典变例", nullptr},
    {"French Defense: Tarrasch", "法兰西防御：塔拉什变例", nullptr},
    {"French Defense: Advance", "法兰西防御：前进变例", nullptr},
    {"Caro-Kann Defense: Advance", "卡罗-卡恩防御：前进变例", nullptr},
    {"Caro-Kann Defense: Classical", "卡罗-卡恩防御：古典变例", nullptr},
    {"Caro-Kann Defense: Panov Attack", "卡罗-卡恩防御：帕诺夫攻击", nullptr},
    {"Queen's Gambit Declined: Exchange", "后翼弃兵拒绝：交换变例", nullptr},
    {"Semi-Slav Defense: Meran", "半斯拉夫防御：梅兰变例", nullptr},
    {"King's Indian Defense: Classical", "王翼印度防御：古典变例", nullptr},
    {"King's Indian Defense: Fianchetto", "王翼印度防御：侧翼象变例", nullptr},
    {"English Opening: Symmetrical", "英国式开局：对称变例", nullptr},
}};

// One line of the opening catalogue, with its names in both languages.
struct Opening {
    QString name;
    std::vector<chess::Move> moves; // from the standard start position
    QString category;
    QString family;
    QString family_zh;
    QString variation;
    QString variation_zh;
    QString name_zh;
};

// Builds a record from an English name and its moves, deriving family, variation,
// category and the Chinese names from the tables.
Opening make_opening(const QString& name, std::vector<chess::Move> moves);

// The catalogue in file order (the shipped asset without a path). A missing file gives an
// empty list; a line with an illegal or no move is skipped, and reading stops quietly at
// a game the reader cannot make sense of.
QList<Opening> load_openings(const QString& path = {});

QString opening_display_name(const Opening& opening, const QString& language);
// "1. e4 e5 2. Nf3"; empty for a line without moves.
QString opening_san(const Opening& opening);

} // namespace tarnwick::play
