#!/usr/bin/env node
// Fetches the interface glyphs from the npm package @tabler/icons (MIT) and writes them to
// assets/icons/ under the names the program asks for, with the package's licence beside
// them. The package version and its digest are pinned, so running this again gives the
// same files byte for byte. The review marks, the check-box ticks and the application
// mark are ours (tools/draw_icons.cpp) and are not touched here.
//
//   node tools/fetch_icons.mjs          (from the repository root; needs npm and tar)

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const PACKAGE = "@tabler/icons";
const VERSION = "3.56.0";
const INTEGRITY =
  "sha512-kQ5lou/qy7PxE6DekLxGWC/DV9F2OXEwDBQ/RhSc7NbB/XvZijZBLFGLHvPJRcKabqjKgCkR3VhbasZe1eaM9w==";

// Our name -> [style, the package's name]. Single-colour glyphs that the program tints.
const GLYPHS = {
  nav_first: ["outline", "chevron-left-pipe"],
  nav_prev: ["outline", "chevron-left"],
  nav_next: ["outline", "chevron-right"],
  nav_last: ["outline", "chevron-right-pipe"],
  undo: ["outline", "arrow-back-up"],
  nav_flip: ["outline", "arrows-up-down"],
  edit: ["outline", "pencil"],
  rail_play: ["outline", "chess-knight"],
  rail_puzzle: ["outline", "puzzle"],
  rail_analysis: ["outline", "chart-line"],
  open: ["outline", "folder-open"],
  image: ["outline", "photo"],
  trash: ["outline", "trash"],
  analyze: ["outline", "zoom-scan"],
  stop: ["outline", "player-stop"],
  send: ["outline", "send"],
  reset: ["outline", "refresh"],
  play: ["outline", "player-play"],
  import: ["outline", "file-import"],
  exit: ["outline", "door-exit"],
  flag: ["outline", "flag"],
  list: ["outline", "list"],
  pause: ["outline", "player-pause"],
  resume: ["outline", "clock-play"],
  hint: ["outline", "bulb"],
  star: ["outline", "star"],
  star_filled: ["filled", "star"],
  github: ["outline", "brand-github"],
  globe: ["outline", "world"],
};

// Drawn as it is in the combo boxes of both themes, so it is a grey that reads on light
// and dark fields alike instead of a tint.
const UNTINTED = {
  chevron_down: ["outline", "chevron-down", "#8a9099"],
};

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = join(root, "assets", "icons");

function attributes(attrs) {
  return Object.entries(attrs)
    .map(([key, value]) => ` ${key}="${value}"`)
    .join("");
}

function svg(style, nodes, colour) {
  const paint =
    style === "filled"
      ? ` fill="${colour}"`
      : ` fill="none" stroke="${colour}" stroke-width="2" stroke-linecap="round"` +
        ` stroke-linejoin="round"`;
  const body = nodes.map(([tag, attrs]) => `  <${tag}${attributes(attrs)}/>\n`).join("");
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"${paint}>\n` +
    body +
    "</svg>\n"
  );
}

const work = mkdtempSync(join(tmpdir(), "tabler-icons-"));
try {
  const tarball = execFileSync("npm", ["pack", `${PACKAGE}@${VERSION}`, "--silent"], {
    cwd: work,
    encoding: "utf8",
  }).trim();
  const data = readFileSync(join(work, tarball));
  const digest = "sha512-" + createHash("sha512").update(data).digest("base64");
  if (digest !== INTEGRITY) {
    throw new Error(`${tarball}: digest ${digest} is not the pinned ${INTEGRITY}`);
  }
  execFileSync("tar", ["xzf", tarball], { cwd: work });
  const pkg = join(work, "package");
  const nodes = {
    outline: JSON.parse(readFileSync(join(pkg, "tabler-nodes-outline.json"), "utf8")),
    filled: JSON.parse(readFileSync(join(pkg, "tabler-nodes-filled.json"), "utf8")),
  };
  const write = (name, [style, source, colour]) => {
    const glyph = nodes[style][source];
    if (!glyph) {
      throw new Error(`${PACKAGE} ${VERSION} has no ${style} icon "${source}"`);
    }
    writeFileSync(join(out, `${name}.svg`), svg(style, glyph, colour));
  };
  for (const [name, entry] of Object.entries(GLYPHS)) {
    write(name, [...entry, "#000000"]);
  }
  for (const [name, entry] of Object.entries(UNTINTED)) {
    write(name, entry);
  }
  writeFileSync(join(out, "LICENSE-tabler-icons.txt"), readFileSync(join(pkg, "LICENSE")));
  console.log(
    `wrote ${Object.keys(GLYPHS).length + Object.keys(UNTINTED).length} icons ` +
      `from ${PACKAGE} ${VERSION} to ${out}`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
