/*
 * Keeps a game as a tree of moves in one flat vector, where a node's id is its index and a
 * parallel vector flags removed nodes. The order of a node's children carries the meaning: the
 * first continues the line and the rest open side lines, so the main line is found by following
 * first children and promotion is only a reordering. Positions are not stored but replayed from
 * the start. Deleting blanks and flags nodes instead of erasing them, which keeps the other ids
 * valid.
 */
#include "chess/game.h"

#include <algorithm>

namespace tarnwick::chess {

std::string PgnMoveError::move_text() const {
    return turn == WHITE ? token : "..." + token;
}

std::string PgnMoveError::message() const {
    const char* what = kind == ILLEGAL     ? "is not legal"
                       : kind == AMBIGUOUS ? "is ambiguous"
                       : kind == NULL_MOVE ? "is a null move"
                                           : "is not a move";
    return "move " + std::to_string(move_number) + ": " + move_text() + " " + what;
}

Game::Game() : Game(Position()) {}

// The root must exist from the beginning, so both vectors start with one element, at index 0.
Game::Game(Position start) : start_(std::move(start)), nodes_(1), removed_(1, false) {
    start_.clear_stack();
}

// One position is advanced alongside the tree, so each legality test costs no replay from the
// start. The first illegal move ends the loop, and the moves before it are kept.
Game Game::from_moves(Position start, const std::vector<Move>& moves) {
    Game game(std::move(start));
    Position pos = game.start_;
    NodeId at = ROOT;
    for (const Move m : moves) {
        if (!pos.is_legal(m)) {
            break;
        }
        pos.push(m);
        at = game.append(at, m);
    }
    return game;
}

std::optional<std::string> Game::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Replaces the value of the first match in place, which keeps the tag order; a new name goes to
// the end. Removal, in contrast, drops every tag with the name.
void Game::set_header(const std::string& name, const std::string& value) {
    for (auto& [key, old] : headers) {
        if (key == name) {
            old = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

void Game::remove_header(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return h.first == name; });
}

bool Game::contains(NodeId id) const {
    // NO_NODE fails the first test, and the flag is read only once the id is known to be in range.
    return id >= 0 && std::size_t(id) < nodes_.size() && !removed_[std::size_t(id)];
}

std::vector<NodeId> Game::node_ids() const {
    std::vector<NodeId> ids{ROOT};
    // The result doubles as the work queue: children are added behind the node being visited,
    // which puts parents first. The loop uses an index because the insertions can reallocate the
    // vector.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto& children = node(ids[i]).children;
        ids.insert(ids.end(), children.begin(), children.end());
    }
    return ids;
}

NodeId Game::next(NodeId id) const {
    if (!contains(id) || node(id).children.empty()) {
        return NO_NODE;
    }
    return node(id).children.front();
}

std::vector<NodeId> Game::main_line_nodes() const {
    std::vector<NodeId> ids;
    for (NodeId at = next(ROOT); at != NO_NODE; at = next(at)) {
        ids.push_back(at);
    }
    return ids;
}

std::vector<Move> Game::main_line() const {
    std::vector<Move> moves;
    for (NodeId at = next(ROOT); at != NO_NODE; at = next(at)) {
        moves.push_back(node(at).move);
    }
    return moves;
}

std::vector<NodeId> Game::path(NodeId id) const {
    std::vector<NodeId> ids;
    if (!contains(id)) {
        return ids;
    }
    // Parents are the only links upwards, so the path is gathered backwards and then reversed. The
    // root gives an empty path, and so does an unknown id.
    for (NodeId at = id; at != ROOT; at = node(at).parent) {
        ids.push_back(at);
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

std::vector<Move> Game::line(NodeId id) const {
    std::vector<Move> moves;
    for (const NodeId at : path(id)) {
        moves.push_back(node(at).move);
    }
    return moves;
}

int Game::ply(NodeId id) const {
    int plies = 0;
    for (NodeId at = id; contains(at) && at != ROOT; at = node(at).parent) {
        ++plies;
    }
    return plies;
}

Position Game::position(NodeId id) const {
    // An unknown id has an empty line, so it yields the start position and no error.
    Position pos = start_;
    for (const Move m : line(id)) {
        pos.push(m);
    }
    return pos;
}

Position Game::end() const {
    const std::vector<NodeId> main = main_line_nodes();
    return position(main.empty() ? ROOT : main.back());
}

bool Game::on_main_line(NodeId id) const {
    // The first test is needed because side_line_start answers NO_NODE for unknown ids as well as
    // for the main line.
    return contains(id) && side_line_start(id) == NO_NODE;
}

bool Game::has_side_lines() const {
    for (const NodeId id : node_ids()) {
        if (node(id).children.size() > 1) {
            return true;
        }
    }
    return false;
}

NodeId Game::side_line_start(NodeId id) const {
    for (NodeId at = id; contains(at) && at != ROOT; at = node(at).parent) {
        // Climbing from the node upwards makes the innermost side line win when side lines are
        // nested.
        if (node(node(at).parent).children.front() != at) {
            return at;
        }
    }
    return NO_NODE;
}

NodeId Game::child_with(NodeId at, Move move) const {
    for (const NodeId child : node(at).children) {
        if (node(child).move == move) {
            return child;
        }
    }
    return NO_NODE;
}

NodeId Game::append(NodeId at, Move move) {
    const NodeId id = NodeId(nodes_.size());
    GameNode added;
    added.move = move;
    added.parent = at;
    nodes_.push_back(std::move(added));
    removed_.push_back(false);
    // The parent is looked up only now, because the push above may have moved all nodes. For the
    // same reason, no reference to a node may be kept across a call to this method.
    mut(at).children.push_back(id);
    return id;
}

NodeId Game::add_move(NodeId at, Move move) {
    // The id is tested first: position() would answer the start position for an unknown id, and
    // the move might well be legal there.
    if (!contains(at) || !position(at).is_legal(move)) {
        return NO_NODE;
    }
    if (const NodeId existing = child_with(at, move); existing != NO_NODE) {
        return existing;
    }
    return append(at, move);
}

bool Game::promote(NodeId id) {
    bool changed = false;
    for (NodeId at = id; contains(at) && at != ROOT; at = node(at).parent) {
        auto& siblings = mut(node(at).parent).children;
        const auto it = std::find(siblings.begin(), siblings.end(), at);
        if (it != siblings.begin()) {
            // Brings the child to the front and keeps the order of the others: promoting c in a,
            // b, c gives c, a, b. Parent links do not change, so the climb can go on.
            std::rotate(siblings.begin(), it, it + 1);
            changed = true;
        }
    }
    return changed;
}

bool Game::delete_side_line(NodeId id) {
    const NodeId first = side_line_start(id);
    if (first == NO_NODE) {
        return false;
    }
    // The link from the parent has to be cut while the node still knows its parent; the loop below
    // wipes that field.
    std::erase(mut(node(first).parent).children, first);
    std::vector<NodeId> doomed{first};
    while (!doomed.empty()) {
        const NodeId at = doomed.back();
        doomed.pop_back();
        GameNode& gone = mut(at);
        // The children are queued before the node is blanked, or the rest of the subtree could no
        // longer be reached.
        doomed.insert(doomed.end(), gone.children.begin(), gone.children.end());
        gone = GameNode{};
        // The slot stays in the vector and new nodes take the next index at the end, so a deleted
        // id is not handed out again.
        removed_[std::size_t(at)] = true;
    }
    return true;
}

// Builds a new tree, so nodes are numbered afresh along the main line: 1, 2, 3 and so on. Ids from
// this game do not carry over to the result.
Game Game::without_side_lines() const {
    Game main(start_);
    main.headers = headers;
    main.result = result;
    main.error = error;
    main.error_line = error_line;
    main.bad_move = bad_move;
    main.mut(ROOT).comment = node(ROOT).comment;
    NodeId to = ROOT;
    for (const NodeId from : main_line_nodes()) {
        to = main.append(to, node(from).move);
        // This reference holds only until the next append, so the node is filled in completely
        // within the same round.
        GameNode& copy = main.mut(to);
        copy.comment = node(from).comment;
        copy.comment_before = node(from).comment_before;
        copy.nags = node(from).nags;
    }
    return main;
}

void Game::set_comment(NodeId id, std::string text) {
    if (contains(id)) {
        mut(id).comment = std::move(text);
    }
}

void Game::set_comment_before(NodeId id, std::string text) {
    // The root has no move, so it takes neither a comment before the move nor NAGs; set_comment
    // does accept it.
    if (contains(id) && id != ROOT) {
        mut(id).comment_before = std::move(text);
    }
}

void Game::add_nag(NodeId id, int nag) {
    if (contains(id) && id != ROOT) {
        mut(id).nags.push_back(nag);
    }
}

void Game::set_nags(NodeId id, std::vector<int> nags) {
    if (contains(id) && id != ROOT) {
        mut(id).nags = std::move(nags);
    }
}

namespace {

// Walks both trees side by side without recursion: a long line is a deep tree.
bool same_tree(const Game& a, const Game& b) {
    std::vector<std::pair<NodeId, NodeId>> pending{{Game::ROOT, Game::ROOT}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        const GameNode& p = a.node(x);
        const GameNode& q = b.node(y);
        // The child counts are compared here so that the loop below can use one index for both
        // nodes.
        if (p.move != q.move || p.comment != q.comment || p.comment_before != q.comment_before ||
            p.nags != q.nags || p.children.size() != q.children.size()) {
            return false;
        }
        for (std::size_t i = 0; i < p.children.size(); ++i) {
            pending.emplace_back(p.children[i], q.children[i]);
        }
    }
    return true;
}

} // namespace

bool operator==(const Game& a, const Game& b) {
    return a.headers == b.headers && a.result == b.result && a.start_ == b.start_ &&
           same_tree(a, b);
}

} // namespace tarnwick::chess
