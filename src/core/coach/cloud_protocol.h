#pragma once

// What the application and tarnwick-cloud both speak: the service's paths and the codes of
// its error replies ({"detail": {"code", "message"}}). The service includes this and the
// event-stream reader, nothing else of core, so the two sides cannot drift apart.
namespace tarnwick::coach::protocol {

inline constexpr char ANALYZE_PATH[] = "/v1/analyze";
inline constexpr char REGISTER_PATH[] = "/v1/accounts/register";
inline constexpr char LOGIN_PATH[] = "/v1/accounts/login";
inline constexpr char LOGOUT_PATH[] = "/v1/accounts/logout";
inline constexpr char ME_PATH[] = "/v1/accounts/me";
inline constexpr char RENAME_PATH[] = "/v1/accounts/rename";
inline constexpr char SAMPLES_PATH[] = "/v1/dataset/samples";
inline constexpr char VERSION_PATH[] = "/version.json";

namespace error {
inline constexpr char INVALID_REQUEST[] = "invalid_request";
inline constexpr char SERVER_ERROR[] = "server_error";
inline constexpr char NOT_FOUND[] = "not_found";
inline constexpr char USERNAME_TAKEN[] = "username_taken";
inline constexpr char USERNAME_INVALID[] = "username_invalid";
inline constexpr char USERNAME_UNCHANGED[] = "username_unchanged";
inline constexpr char PASSWORD_TOO_SHORT[] = "password_too_short";
inline constexpr char BAD_CREDENTIALS[] = "bad_credentials";
inline constexpr char MISSING_TOKEN[] = "missing_token";
inline constexpr char UNKNOWN_TOKEN[] = "unknown_token";
inline constexpr char TOO_MANY_ATTEMPTS[] = "too_many_attempts";
inline constexpr char SAMPLE_TOO_LARGE[] = "sample_too_large";
inline constexpr char INSTALL_ID_INVALID[] = "install_id_invalid";
inline constexpr char PGN_MISSING[] = "pgn_missing";
inline constexpr char TOO_MANY_SAMPLES[] = "too_many_samples";
inline constexpr char SAMPLE_STORE_FULL[] = "sample_store_full";
inline constexpr char COACH_BUSY[] = "coach_busy";
inline constexpr char COACH_FAILED[] = "coach_failed";
inline constexpr char COACH_UNAVAILABLE[] = "coach_unavailable";
inline constexpr char BUSY[] = "busy";
} // namespace error

} // namespace tarnwick::coach::protocol
