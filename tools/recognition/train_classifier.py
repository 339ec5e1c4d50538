#!/usr/bin/python3
"""Trains the square-shape classifier of the board reader and exports it to ONNX.

Input files come from build/render_pieces: records of one shape byte (0 pawn, 1 knight,
2 bishop, 3 rook, 4 queen, 5 king) followed by 28 x 28 silhouette bytes. The network takes
N x 1 x 28 x 28 values in 0..1 and gives N x 6 scores in that shape order.

    /usr/bin/python3 train_classifier.py --train train.bin --val NAME=FILE ... \
        --holdout NAME=FILE ... --out model.onnx

The epoch kept is the one that reads the --val sets best: whole piece styles of the training
artwork that the training itself never sees. The --holdout sets are only reported, after
the training, so that they never steer it.
"""
import copy
import argparse
import sys

import numpy as np
import torch
from torch import nn

SIZE = 28
RECORD = 1 + SIZE * SIZE
SHAPES = ["pawn", "knight", "bishop", "rook", "queen", "king"]


def load(path):
    raw = np.fromfile(path, dtype=np.uint8)
    raw = raw[: len(raw) // RECORD * RECORD].reshape(-1, RECORD)
    labels = torch.from_numpy(raw[:, 0].astype(np.int64))
    shapes = torch.from_numpy(raw[:, 1:].astype(np.float32) / 255.0).reshape(-1, 1, SIZE, SIZE)
    return shapes, labels


class ShapeNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.features = nn.Sequential(
            nn.Conv2d(1, 24, 3, padding=1), nn.BatchNorm2d(24), nn.ReLU(), nn.MaxPool2d(2),
            nn.Conv2d(24, 48, 3, padding=1), nn.BatchNorm2d(48), nn.ReLU(), nn.MaxPool2d(2),
            nn.Conv2d(48, 96, 3, padding=1), nn.BatchNorm2d(96), nn.ReLU(), nn.MaxPool2d(2),
        )
        self.head = nn.Sequential(
            nn.Flatten(), nn.Linear(96 * 3 * 3, 128), nn.ReLU(), nn.Dropout(0.3),
            nn.Linear(128, len(SHAPES)),
        )

    def forward(self, x):
        return self.head(self.features(x))


def renormalise(batch):
    # Crops each silhouette to its box and scales the box's longer side to the canvas,
    # centred, as the reader does before the network.
    n = batch.shape[0]
    mask = batch > 0.3
    rows = mask.any(dim=3).squeeze(1).float()
    cols = mask.any(dim=2).squeeze(1).float()
    index = torch.arange(SIZE, dtype=torch.float32)
    empty = rows.sum(1) == 0
    top = torch.where(rows > 0, index, torch.full_like(rows, SIZE)).min(1).values
    bottom = torch.where(rows > 0, index, torch.full_like(rows, -1)).max(1).values
    left = torch.where(cols > 0, index, torch.full_like(cols, SIZE)).min(1).values
    right = torch.where(cols > 0, index, torch.full_like(cols, -1)).max(1).values
    side = torch.maximum(bottom - top + 1, right - left + 1) / SIZE
    cy = (top + bottom + 1) / SIZE - 1
    cx = (left + right + 1) / SIZE - 1
    side = torch.where(empty, torch.ones_like(side), side)
    cy = torch.where(empty, torch.zeros_like(cy), cy)
    cx = torch.where(empty, torch.zeros_like(cx), cx)
    theta = torch.zeros(n, 2, 3)
    theta[:, 0, 0] = side
    theta[:, 0, 2] = cx
    theta[:, 1, 1] = side
    theta[:, 1, 2] = cy
    grid = nn.functional.affine_grid(theta, list(batch.shape), align_corners=False)
    return nn.functional.grid_sample(batch, grid, align_corners=False).clamp(0, 1)


def augment(batch):
    # Styles differ in proportions, slant and stroke: most silhouettes are stretched,
    # sheared and turned a little, then boxed again; a pixel of jitter follows (the
    # silhouettes are centred, but not always exactly), and now and then an edge grown or
    # worn away by a pixel, as blur and JPEG do to a silhouette.
    n = batch.shape[0]
    warp = (torch.rand(n) < 0.75).float()
    angle = (torch.rand(n) * 2 - 1) * 0.08 * warp
    stretch_x = 1 + (torch.rand(n) * 2 - 1) * 0.15 * warp
    stretch_y = 1 + (torch.rand(n) * 2 - 1) * 0.15 * warp
    shear = (torch.rand(n) * 2 - 1) * 0.15 * warp
    theta = torch.zeros(n, 2, 3)
    theta[:, 0, 0] = torch.cos(angle) * stretch_x
    theta[:, 0, 1] = -torch.sin(angle) + shear
    theta[:, 1, 0] = torch.sin(angle)
    theta[:, 1, 1] = torch.cos(angle) * stretch_y
    theta[:, :, :2] *= 1.3  # drawn smaller first, so that no part leaves the canvas
    grid = nn.functional.affine_grid(theta, list(batch.shape), align_corners=False)
    batch = renormalise(nn.functional.grid_sample(batch, grid, align_corners=False))
    dy, dx = np.random.randint(-1, 2, size=2)
    batch = torch.roll(batch, shifts=(int(dy), int(dx)), dims=(2, 3))
    pick = np.random.rand()
    if pick < 0.15:
        batch = nn.functional.max_pool2d(batch, 3, stride=1, padding=1)
    elif pick < 0.3:
        batch = -nn.functional.max_pool2d(-batch, 3, stride=1, padding=1)
    return batch


def accuracy(model, shapes, labels):
    model.eval()
    with torch.no_grad():
        predicted = torch.cat([model(shapes[i:i + 2048]).argmax(1)
                               for i in range(0, len(shapes), 2048)])
    return (predicted == labels).float().mean().item(), predicted


def report(model, name, path):
    x, y = load(path)
    acc, predicted = accuracy(model, x, y)
    per_shape = ", ".join(
        f"{SHAPES[k]} {(predicted[y == k] == k).float().mean().item():.3f}"
        for k in range(len(SHAPES)) if (y == k).any())
    print(f"{name}: {acc:.4f} on {len(y)} ({per_shape})")
    return acc


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--train", required=True)
    parser.add_argument("--val", action="append", default=[], help="NAME=FILE")
    parser.add_argument("--holdout", action="append", default=[], help="NAME=FILE")
    parser.add_argument("--out", required=True)
    parser.add_argument("--epochs", type=int, default=24)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args()
    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    torch.set_num_threads(args.threads)

    train_x, train_y = load(args.train)
    validation = [(item.split("=", 1)[0], load(item.split("=", 1)[1])) for item in args.val]
    print(f"training on {len(train_y)} silhouettes, choosing the epoch on "
          f"{sum(len(v[1][1]) for v in validation)} of other styles")

    model = ShapeNet()
    optimiser = torch.optim.Adam(model.parameters(), lr=2e-3)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, args.epochs)
    loss_fn = nn.CrossEntropyLoss(label_smoothing=0.05)
    best_score, best_epoch, best_state = -1.0, 0, None
    for epoch in range(args.epochs):
        model.train()
        perm = torch.randperm(len(train_y))
        total = 0.0
        for i in range(0, len(perm), 128):
            idx = perm[i:i + 128]
            optimiser.zero_grad()
            loss = loss_fn(model(augment(train_x[idx])), train_y[idx])
            loss.backward()
            optimiser.step()
            total += loss.item() * len(idx)
        schedule.step()
        scores = [accuracy(model, x, y)[0] for _, (x, y) in validation]
        score = sum(scores) / len(scores) if scores else 0.0
        shown = "  ".join(f"{name} {value:.4f}" for (name, _), value in zip(validation, scores))
        print(f"epoch {epoch + 1}: loss {total / len(train_y):.4f}  validation {score:.4f}  {shown}")
        sys.stdout.flush()
        if score > best_score or not validation:
            best_score, best_epoch, best_state = score, epoch + 1, copy.deepcopy(model.state_dict())

    model.load_state_dict(best_state)
    print(f"kept epoch {best_epoch} (validation {best_score:.4f})")
    for item in args.holdout:
        name, path = item.split("=", 1)
        report(model, f"held-out set {name}", path)

    model.eval()
    torch.onnx.export(model, torch.zeros(1, 1, SIZE, SIZE), args.out,
                      input_names=["shapes"], output_names=["scores"],
                      dynamic_axes={"shapes": {0: "batch"}, "scores": {0: "batch"}},
                      opset_version=13)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
