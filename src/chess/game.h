#pragma once

#include "chess/position.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::chess {

// A main-line move that could not be read or played, and so ends the game's moves.
struct PgnMoveError {
    enum Kind { UNREADABLE, ILLEGAL, AMBIGUOUS, NULL_MOVE };
    Kind kind = UNREADABLE;
    int move_number = 1;           // full-move number of the position it was meant for
    Color turn = WHITE;            // the side it was meant for
    std::string token;             // as written, without its move number
    int line = 0;                  // line of the input
    std::string move_text() const; // "Bxf7" for White, "...Nf6" for Black
    std::string message() const;   // "move 5: Bxf7 is not legal"
};

// Nodes are named by ids that stay valid while the game is edited: adding, promoting and
// deleting never renumber the nodes that remain. The root (the start position) is 0.
using NodeId = int;
inline constexpr NodeId NO_NODE = -1;

struct GameNode {
    Move move;                    // the move that leads here; none at the root
    NodeId parent = NO_NODE;      // NO_NODE at the root
    std::vector<NodeId> children; // the first continues the line; the others are side lines
    std::string comment;          // after the move; at the root, before the first move
    std::string comment_before;   // before the move, where a side line opens with a comment
    std::vector<int> nags;        // "$1" ... in the order written
};

// One game: its tags in order, its start position and its tree of moves (the main line and
// its side lines, nested), with comments and NAGs. A value: copy it, compare it, edit it.
class Game {
public:
    static constexpr NodeId ROOT = 0;

    Game();                        // the standard start, no moves
    explicit Game(Position start); // the start's move stack is dropped
    static Game from_moves(Position start, const std::vector<Move>& moves);

    std::vector<std::pair<std::string, std::string>> headers; // in file order
    GameResult result = GameResult::unfinished;               // the movetext's, else the tag's
    // How reading went: why the game is broken ("move 5: Bxf7 is not legal"), or empty.
    std::string error;
    int error_line = 0;                   // the input line of that error
    std::optional<PgnMoveError> bad_move; // set when the error is a main-line move

    bool ok() const { return error.empty(); }
    std::optional<std::string> header(std::string_view name) const;
    void set_header(const std::string& name, const std::string& value);
    void remove_header(std::string_view name);

    const Position& start() const { return start_; }

    bool contains(NodeId id) const;
    // The node `id` (which must be contained).
    const GameNode& node(NodeId id) const { return nodes_[std::size_t(id)]; }
    // Every node id in use, the root first; parents before their children.
    std::vector<NodeId> node_ids() const;
    // The first child of `id`, or NO_NODE at the end of its line.
    NodeId next(NodeId id) const;

    // The main line as moves and as nodes (without the root).
    std::vector<Move> main_line() const;
    std::vector<NodeId> main_line_nodes() const;
    bool has_moves() const { return !node(ROOT).children.empty(); }
    // The nodes from the first move to `id`, and their moves.
    std::vector<NodeId> path(NodeId id) const;
    std::vector<Move> line(NodeId id) const;
    int ply(NodeId id) const; // 0 at the root
    // The position at `id`, with the line to it as its move stack.
    Position position(NodeId id) const;
    Position end() const; // after the main line
    bool on_main_line(NodeId id) const;
    bool has_side_lines() const;
    // The first node of the side line that holds `id` (the nearest node, `id` included, that
    // is not its parent's first child), or NO_NODE on the main line.
    NodeId side_line_start(NodeId id) const;

    // Plays `move` at `at`: follows the child that already has it, else adds a child (a side
    // line when `at` already has one). Answers the child, or NO_NODE for an illegal move or
    // an unknown node.
    NodeId add_move(NodeId at, Move move);
    // Makes the line to `id` the main line at every branch on its way; what was main there
    // becomes a side line. Answers whether anything changed.
    bool promote(NodeId id);
    // Removes the side line that holds `id`, from its first move on, with everything under
    // it. The main line cannot be removed this way: answers false for it.
    bool delete_side_line(NodeId id);

    // The same game with its main line alone (tags, comments and NAGs kept).
    Game without_side_lines() const;

    void set_comment(NodeId id, std::string text);
    void set_comment_before(NodeId id, std::string text);
    void add_nag(NodeId id, int nag);
    void set_nags(NodeId id, std::vector<int> nags);

    // Tags, start, result and the tree (moves, order, comments, NAGs) agree; node ids and
    // the reading verdict do not matter.
    friend bool operator==(const Game& a, const Game& b);

private:
    friend class PgnReader;
    // Adds a child with no legality check, for the reader, which has just played it. Files
    // may repeat a move as its own side line; that is kept as written.
    NodeId append(NodeId at, Move move);
    NodeId child_with(NodeId at, Move move) const;
    GameNode& mut(NodeId id) { return nodes_[std::size_t(id)]; }

    Position start_;
    std::vector<GameNode> nodes_; // by id; a removed node has no parent and is not a child
    std::vector<bool> removed_;
};

} // namespace tarnwick::chess
