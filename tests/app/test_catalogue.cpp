#include "app/assets.h"
#include "app/config.h"
#include "app/i18n.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Every key the program looks up, by family.
const QStringList CATALOGUE_KEYS = {
    "pgn_invalid",
    "pgn_no_moves",
    "pgn_invalid_at",
    "pgn_move_illegal",
    "pgn_move_ambiguous",
    "pgn_move_unreadable",
    "pgn_move_null",
    "pgn_line",
    "app_title",
    "stockfish_missing",
    "empty_pgn_error",
    "menu_settings",
    "menu_language",
    "menu_appearance",
    "theme_light",
    "theme_dark",
    "menu_personalization",
    "menu_pieces",
    "menu_board",
    "menu_sound",
    "menu_analysis_depth",
    "hint_toggle",
    "eval_depth",
    "sound_off",
    "sound_digital",
    "board_theme_green",
    "board_theme_brown",
    "board_theme_blue",
    "board_theme_gray",
    "board_theme_purple",
    "board_theme_coral",
    "action_api_settings",
    "menu_help",
    "action_open_pgn",
    "action_change_language",
    "action_check_update",
    "action_about",
    "action_cloud_account",
    "api_settings_title",
    "api_settings_saved",
    "api_key_label",
    "api_key_placeholder",
    "api_key_show",
    "api_key_empty",
    "api_key_missing",
    "api_base_url_label",
    "api_model_label",
    "api_base_url_empty",
    "api_model_empty",
    "nav_analysis",
    "nav_play",
    "tab_analysis",
    "tab_chat",
    "tab_stats",
    "a11y_move_list",
    "a11y_pgn_editor",
    "a11y_analysis_progress",
    "a11y_chat_messages",
    "a11y_chat_input",
    "a11y_history_table",
    "nav_puzzle",
    "about_title",
    "about_text",
    "about_version",
    "about_author",
    "about_copyright",
    "about_close",
    "update_title",
    "update_available",
    "update_download",
    "update_download_install",
    "update_downloading",
    "update_downloading_progress",
    "update_cancel",
    "update_canceling",
    "update_download_failed",
    "update_install_prompt",
    "update_install_now",
    "update_install_later",
    "update_install_failed",
    "update_later",
    "update_none",
    "update_failed",
    "cloud_timeout",
    "cloud_unreachable",
    "cloud_server_error",
    "cloud_signin_required",
    "cloud_username_taken",
    "cloud_username_invalid",
    "cloud_username_unchanged",
    "cloud_password_too_short",
    "cloud_bad_credentials",
    "cloud_too_many_attempts",
    "cloud_account_title",
    "cloud_account_server",
    "cloud_account_username",
    "cloud_account_password",
    "cloud_account_show_password",
    "cloud_account_sign_in",
    "cloud_account_register",
    "cloud_account_signed_in",
    "cloud_account_sign_out",
    "cloud_account_welcome",
    "cloud_account_needs_signin",
    "cloud_account_not_signed_in",
    "cloud_account_close",
    "cloud_account_working",
    "cloud_account_username_empty",
    "cloud_account_password_empty",
    "cloud_account_rename",
    "cloud_rename_title",
    "cloud_rename_prompt",
    "cloud_rename_done",
    "cloud_account_menu_user",
    "welcome_title",
    "welcome_intro",
    "welcome_offline",
    "label_language",
    "lang_zh",
    "lang_en",
    "placeholder_pgn",
    "btn_analyze",
    "btn_reanalyze",
    "btn_stop",
    "btn_clear_pgn",
    "btn_open_pgn",
    "btn_image",
    "status_analyzing",
    "status_parsing",
    "parse_failed",
    "analysis_done",
    "analysis_failed",
    "analysis_stopped",
    "btn_flip",
    "label_performance",
    "review_side_label",
    "review_side_all",
    "review_side_white",
    "review_side_black",
    "rating_optimal",
    "rating_precise",
    "rating_competent",
    "rating_steady",
    "rating_volatile",
    "action_open_image",
    "image_filter",
    "image_reading",
    "image_done",
    "image_done_issues",
    "image_error_board",
    "image_error_model",
    "image_error_runtime",
    "image_error_read",
    "image_error_invalid",
    "image_issue_kings",
    "image_issue_pawns",
    "btn_first",
    "btn_prev",
    "btn_next",
    "btn_last",
    "btn_undo_move",
    "board_step",
    "btn_edit_board",
    "board_promotion",
    "edit_hint",
    "edit_erase",
    "edit_turn_label",
    "edit_side_white",
    "edit_side_black",
    "edit_castling_label",
    "edit_ep_label",
    "edit_ep_none",
    "btn_edit_start",
    "btn_edit_empty",
    "btn_edit_copy_fen",
    "btn_edit_apply",
    "btn_edit_cancel",
    "edit_fen_copied",
    "edit_finish_first",
    "piece_king",
    "piece_pawn",
    "piece_queen",
    "piece_rook",
    "piece_bishop",
    "piece_knight",
    "chat_placeholder",
    "btn_send",
    "btn_reset_chat",
    "chat_thinking",
    "chat_error",
    "chat_welcome",
    "chat_no_analysis",
    "play_side_label",
    "play_side_white",
    "play_side_black",
    "play_level_label",
    "play_level_beginner",
    "play_level_easy",
    "play_level_medium",
    "play_level_hard",
    "play_level_master",
    "play_time_label",
    "play_time_unlimited",
    "play_time_bullet_1_0",
    "play_time_blitz_3_0",
    "play_time_blitz_3_2",
    "play_time_blitz_5_0",
    "play_time_blitz_5_3",
    "play_time_rapid_10_0",
    "play_time_rapid_10_5",
    "play_time_rapid_15_10",
    "play_time_classical_30_0",
    "play_clock_white",
    "play_clock_black",
    "play_pause",
    "play_resume",
    "play_setup_title",
    "play_start_position_label",
    "play_start_standard",
    "play_start_opening",
    "play_start_endgame",
    "play_choose_opening",
    "play_opening_none",
    "play_opening_hint",
    "play_endgame_label",
    "play_endgame_standard",
    "play_endgame_queen_mate",
    "play_endgame_rook_mate",
    "play_endgame_two_rooks_mate",
    "play_endgame_two_bishops_mate",
    "play_endgame_pawn_promotion",
    "play_endgame_pawn_opposition",
    "play_endgame_queen_vs_rook",
    "play_endgame_queen_vs_pawn",
    "play_new_game",
    "play_start",
    "play_leave_game",
    "play_leave_confirm",
    "play_undo",
    "play_resign",
    "play_import",
    "play_status_your_turn",
    "play_status_engine_thinking",
    "play_status_paused",
    "play_result_win",
    "play_result_lose",
    "play_result_draw",
    "play_result_resign",
    "play_result_timeout_win",
    "play_result_timeout_lose",
    "play_engine_error",
    "play_no_move",
    "opening_picker_title",
    "opening_search_placeholder",
    "opening_picker_use",
    "opening_moves_label",
    "opening_no_results",
    "opening_group_open",
    "opening_group_semi_open",
    "opening_group_closed",
    "opening_group_flank",
    "opening_group_other",
    "stat_username",
    "stat_games_caption",
    "stat_avg_caption",
    "stat_latest_caption",
    "stat_no_data",
    "stat_clear_history",
    "stat_clear_history_title",
    "stat_clear_history_text",
    "hist_date",
    "hist_performance",
    "confirm_close_title",
    "confirm_close_text",
    "btn_yes",
    "btn_no",
    "puzzle_builtin_name",
    "puzzle_collections",
    "puzzle_import",
    "puzzle_import_title",
    "puzzle_import_filter",
    "puzzle_delete",
    "puzzle_prev",
    "puzzle_next",
    "puzzle_jump",
    "puzzle_jump_tip",
    "puzzle_hint",
    "puzzle_retry",
    "puzzle_favorite",
    "puzzle_unfavorite",
    "puzzle_favorited",
    "puzzle_unfavorited",
    "puzzle_favorites_name",
    "puzzle_favorites_empty",
    "puzzle_empty",
    "puzzle_status_correct",
    "puzzle_status_wrong",
    "puzzle_status_solved",
    "puzzle_status_hint",
    "puzzle_status_bad_data",
    "puzzle_status_loading",
    "puzzle_status_importing",
    "puzzle_status_imported",
    "puzzle_import_error_unsupported_format",
    "puzzle_import_error_empty",
    "puzzle_import_error_read_error",
    "puzzle_delete_title",
    "puzzle_delete_text",
    "puzzle_info",
    "puzzle_rating",
    "puzzle_themes",
    "puzzle_status_save_error",
};

QStringList placeholders(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(\{[^{}]*\})"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        found << it.next().captured(0);
    }
    found.sort();
    return found;
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void both_tables_hold_exactly_the_keys() {
        QCOMPARE(CATALOGUE_KEYS.size(), 312);
        const QSet<QString> expected(CATALOGUE_KEYS.begin(), CATALOGUE_KEYS.end());
        QCOMPARE(expected.size(), CATALOGUE_KEYS.size());
        const auto& tables = tarnwick::messages();
        QCOMPARE(tables.keys().size(), 2);
        for (const QString language : {"zh-CN", "en-US"}) {
            const auto keys = tables.value(language).keys();
            const QSet<QString> actual(keys.begin(), keys.end());
            QCOMPARE(actual - expected, QSet<QString>());
            QCOMPARE(expected - actual, QSet<QString>());
        }
    }

    void texts_are_filled_and_agree_on_placeholders() {
        const auto& zh = tarnwick::messages().value("zh-CN");
        const auto& en = tarnwick::messages().value("en-US");
        for (const QString& key : CATALOGUE_KEYS) {
            QVERIFY2(!zh.value(key).trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(!en.value(key).trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(placeholders(zh.value(key)) == placeholders(en.value(key)), qPrintable(key));
            // A brace outside a placeholder would be taken for one.
            for (const QString& text : {zh.value(key), en.value(key)}) {
                QString rest = text;
                rest.remove(QRegularExpression(QStringLiteral(R"(\{[a-z]+(:\.1f)?\})")));
                QVERIFY2(!rest.contains('{') && !rest.contains('}'), qPrintable(key));
            }
        }
    }

    void only_the_about_text_spans_lines() {
        for (const QString language : {"zh-CN", "en-US"}) {
            const auto& table = tarnwick::messages().value(language);
            for (auto it = table.begin(); it != table.end(); ++it) {
                const int breaks = it.value().count('\n');
                QCOMPARE(breaks, it.key() == "about_text" ? 1 : 0);
            }
            QVERIFY(table.value("about_text").startsWith("Tarnwick Alpha\n"));
        }
    }

    void runtime_families_resolve_data() {
        QTest::addColumn<QString>("key");
        const auto add = [](const QString& prefix, const QString& id) {
            QTest::newRow(qPrintable(prefix + id)) << prefix + id;
        };
        for (const auto& theme : tarnwick::BOARD_THEMES) {
            add("board_theme_", theme.id);
        }
        for (const char* choice : tarnwick::SOUND_CHOICES) {
            add("sound_", choice);
        }
        for (const auto& tier : tarnwick::PLAY_RATING_TIERS) {
            add("play_level_", tier.id);
        }
        for (const auto& control : tarnwick::PLAY_TIME_CONTROLS) {
            add("play_time_", control.id);
        }
        for (const char* id :
             {"queen_mate", "rook_mate", "two_rooks_mate", "two_bishops_mate", "pawn_promotion",
              "pawn_opposition", "queen_vs_rook", "queen_vs_pawn"}) {
            add("play_endgame_", id);
        }
        for (const char* kind : {"win", "lose", "draw", "resign", "timeout_win", "timeout_lose"}) {
            add("play_result_", kind);
        }
        for (const char* group : {"open", "semi_open", "closed", "flank", "other"}) {
            add("opening_group_", group);
        }
        for (const char* word : {"optimal", "precise", "competent", "steady", "volatile"}) {
            add("rating_", word);
        }
        for (const char* side : {"all", "white", "black"}) {
            add("review_side_", side);
        }
        for (const char* issue : {"kings", "pawns"}) {
            add("image_issue_", issue);
        }
        for (const char* code : {"unsupported_format", "empty", "read_error"}) {
            add("puzzle_import_error_", code);
        }
        for (const char* code : {"username_taken", "username_invalid", "username_unchanged",
                                 "password_too_short", "bad_credentials", "too_many_attempts",
                                 "signin_required", "timeout", "unreachable", "server_error"}) {
            add("cloud_", code);
        }
    }
    void runtime_families_resolve() {
        QFETCH(QString, key);
        for (const QString language : {"zh-CN", "en-US"}) {
            QVERIFY2(tarnwick::t(key, language) != key, qPrintable(language));
        }
    }

    void telling_entries_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("panel") << "nav_analysis"
                               << "Panel"
                               << "面板";
        QTest::newRow("position tab") << "tab_analysis"
                                      << "Position"
                                      << "局面";
        QTest::newRow("analysis tab") << "tab_chat"
                                      << "Analysis"
                                      << "分析";
        QTest::newRow("full-width punctuation") << "label_performance"
                                                << "Performance: {rating} ({accuracy}%)"
                                                << "本局表现：{rating}（{accuracy}%）";
        QTest::newRow("corner quotes") << "puzzle_delete_text"
                                       << "Delete the collection \"{name}\"?"
                                       << "确定要删除题集「{name}」吗？";
        QTest::newRow("emoji") << "puzzle_status_solved"
                               << "🎉 Puzzle solved!"
                               << "🎉 谜题已解开！";
        QTest::newRow("engine missing")
            << "stockfish_missing"
            << "Stockfish executable not found. Make sure the stockfish folder next to the app "
               "is complete."
            << "未找到 Stockfish 引擎程序。请确认程序旁的 stockfish 文件夹完整。";
    }
    void telling_entries() {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(tarnwick::t(key, "en-US"), english);
        QCOMPARE(tarnwick::t(key, "zh-CN"), chinese);
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "test_catalogue.moc"
