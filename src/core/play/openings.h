#pragma once

#include "chess/types.h"

#include <QList>
#include <QString>
#include <array>
#include <vector>

namespace tarnwick::play {

struct NamePair {
    const char* key;
    const char* value;
};

inline constexpr std::array<const char*, 5> OPENING_CATEGORIES{"open", "semi_open", "closed",
                                                               "flank", "other"};
inline constexpr const char* OPENINGS_RELATIVE = "assets/openings.pgn";

// Category of each opening family; a family not listed is "other".
inline constexpr std::array<NamePair, 35> OPENING_FAMILY_CATEGORY{{
    {"Italian Game", "open"},
    {"Ruy Lopez", "open"},
    {"Scotch Game", "open"},
    {"Petrov Defense", "open"},
    {"Philidor Defense", "open"},
    {"Four Knights Game", "open"},
    {"Bishop's Opening", "open"},
    {"Vienna Game", "open"},
    {"King's Gambit Accepted", "open"},
    {"Sicilian Defense", "semi_open"},
    {"French Defense", "semi_open"},
    {"Caro-Kann Defense", "semi_open"},
    {"Scandinavian Defense", "semi_open"},
    {"Alekhine Defense", "semi_open"},
    {"Pirc Defense", "semi_open"},
    {"Modern Defense", "semi_open"},
    {"Queen's Gambit Declined", "closed"},
    {"Slav Defense", "closed"},
    {"Semi-Slav Defense", "closed"},
    {"Queen's Gambit Accepted", "closed"},
    {"Catalan Opening", "closed"},
    {"Nimzo-Indian Defense", "closed"},
    {"Queen's Indian Defense", "closed"},
    {"Bogo-Indian Defense", "closed"},
    {"King's Indian Defense", "closed"},
    {"Grunfeld Defense", "closed"},
    {"Modern Benoni", "closed"},
    {"Benko Gambit", "closed"},
    {"Dutch Defense", "closed"},
    {"London System", "closed"},
    {"Trompowsky Attack", "closed"},
    {"English Opening", "flank"},
    {"Reti Opening", "flank"},
    {"King's Indian Attack", "flank"},
    {"Bird Opening", "flank"},
}};

// Chinese name of each family; a family not listed keeps its English name.
inline constexpr std::array<NamePair, 35> OPENING_FAMILY_NAMES_ZH{{
    {"Italian Game", "意大利开局"},
    {"Ruy Lopez", "西班牙开局"},
    {"Scotch Game", "苏格兰开局"},
    {"Petrov Defense", "彼得罗夫防御"},
    {"Philidor Defense", "菲利多尔防御"},
    {"Four Knights Game", "四马开局"},
    {"Bishop's Opening", "飞象开局"},
    {"Vienna Game", "维也纳开局"},
    {"King's Gambit Accepted", "王翼弃兵接受"},
    {"Sicilian Defense", "西西里防御"},
    {"French Defense", "法兰西防御"},
    {"Caro-Kann Defense", "卡罗-卡恩防御"},
    {"Scandinavian Defense", "斯堪的纳维亚防御"},
    {"Alekhine Defense", "阿廖欣防御"},
    {"Pirc Defense", "皮尔茨防御"},
    {"Modern Defense", "现代防御"},
    {"Queen's Gambit Declined", "后翼弃兵拒绝"},
    {"Slav Defense", "斯拉夫防御"},
    {"Semi-Slav Defense", "半斯拉夫防御"},
    {"Queen's Gambit Accepted", "后翼弃兵接受"},
    {"Catalan Opening", "加泰罗尼亚开局"},
    {"Nimzo-Indian Defense", "尼姆佐-印度防御"},
    {"Queen's Indian Defense", "后翼印度防御"},
    {"Bogo-Indian Defense", "博戈-印度防御"},
    {"King's Indian Defense", "王翼印度防御"},
    {"Grunfeld Defense", "格林菲尔德防御"},
    {"Modern Benoni", "现代别诺尼"},
    {"Benko Gambit", "本柯弃兵"},
    {"Dutch Defense", "荷兰防御"},
    {"London System", "伦敦体系"},
    {"Trompowsky Attack", "特龙波夫斯基攻击"},
    {"English Opening", "英国式开局"},
    {"Reti Opening", "列蒂开局"},
    {"King's Indian Attack", "王翼印度攻击"},
    {"Bird Opening", "伯德开局"},
}};

// Chinese full names by English full name: the family's name, alone or followed by a
// full-width colon and the variation's.
inline constexpr std::array<NamePair, 53> OPENING_NAMES_ZH{{
    {"Petrov Defense", "彼得罗夫防御"},
    {"Philidor Defense", "菲利多尔防御"},
    {"Four Knights Game", "四马开局"},
    {"Bishop's Opening", "飞象开局"},
    {"Vienna Game", "维也纳开局"},
    {"King's Gambit Accepted", "王翼弃兵接受"},
    {"Scandinavian Defense", "斯堪的纳维亚防御"},
    {"Alekhine Defense", "阿廖欣防御"},
    {"Pirc Defense", "皮尔茨防御"},
    {"Modern Defense", "现代防御"},
    {"Queen's Gambit Declined", "后翼弃兵拒绝"},
    {"Slav Defense", "斯拉夫防御"},
    {"Queen's Gambit Accepted", "后翼弃兵接受"},
    {"Catalan Opening", "加泰罗尼亚开局"},
    {"Nimzo-Indian Defense", "尼姆佐-印度防御"},
    {"Queen's Indian Defense", "后翼印度防御"},
    {"Bogo-Indian Defense", "博戈-印度防御"},
    {"Grunfeld Defense", "格林菲尔德防御"},
    {"Modern Benoni", "现代别诺尼"},
    {"Benko Gambit", "本柯弃兵"},
    {"Dutch Defense", "荷兰防御"},
    {"London System", "伦敦体系"},
    {"Trompowsky Attack", "特龙波夫斯基攻击"},
    {"English Opening", "英国式开局"},
    {"Reti Opening", "列蒂开局"},
    {"King's Indian Attack", "王翼印度攻击"},
    {"Bird Opening", "伯德开局"},
    {"Italian Game: Giuoco Piano", "意大利开局：平静变例"},
    {"Italian Game: Two Knights Defense", "意大利开局：双马防御"},
    {"Ruy Lopez: Morphy Defense", "西班牙开局：莫菲防御"},
    {"Ruy Lopez: Berlin Defense", "西班牙开局：柏林防御"},
    {"Ruy Lopez: Exchange Variation", "西班牙开局：交换变例"},
    {"Scotch Game: Classical", "苏格兰开局：古典变例"},
    {"Scotch Game: Mieses", "苏格兰开局：米泽斯变例"},
    {"Sicilian Defense: Najdorf", "西西里防御：纳伊多夫变例"},
    {"Sicilian Defense: Dragon", "西西里防御：龙式变例"},
    {"Sicilian Defense: Classical", "西西里防御：古典变例"},
    {"Sicilian Defense: Sveshnikov", "西西里防御：斯维什尼科夫变例"},
    {"Sicilian Defense: Taimanov", "西西里防御：泰曼诺夫变例"},
    {"Sicilian Defense: Accelerated Dragon", "西西里防御：加速龙式"},
    {"Sicilian Defense: Alapin", "西西里防御：阿拉平变例"},
    {"French Defense: Winawer", "法兰西防御：维纳维尔变例"},
    {"French Defense: Classical", "法兰西防御：古典变例"},
    {"French Defense: Tarrasch", "法兰西防御：塔拉什变例"},
    {"French Defense: Advance", "法兰西防御：前进变例"},
    {"Caro-Kann Defense: Advance", "卡罗-卡恩防御：前进变例"},
    {"Caro-Kann Defense: Classical", "卡罗-卡恩防御：古典变例"},
    {"Caro-Kann Defense: Panov Attack", "卡罗-卡恩防御：帕诺夫攻击"},
    {"Queen's Gambit Declined: Exchange", "后翼弃兵拒绝：交换变例"},
    {"Semi-Slav Defense: Meran", "半斯拉夫防御：梅兰变例"},
    {"King's Indian Defense: Classical", "王翼印度防御：古典变例"},
    {"King's Indian Defense: Fianchetto", "王翼印度防御：侧翼象变例"},
    {"English Opening: Symmetrical", "英国式开局：对称变例"},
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
