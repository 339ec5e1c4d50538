#!/usr/bin/python3
"""Trains the square-shape classifier of the board reader and exports it to ONNX.

Input files come from build/render_pieces: records of one shape byte (0 pawn, 1 knight,
2 bishop, 3 rook, 4 queen, 5 king) followed by 28 x 28 silhouette bytes. The network takes
N x 1 x 28 x 28 values in 0..1 and gives N x 6 scores in that shape order.

    /usr/bin/python3 train_classifier.py --train train.bin --holdout NAME=FILE ... --out model.onnx
"""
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


def augment(batch):
    # A pixel of jitter (the silhouettes are centred, but not always exactly), and now and
    # then an edge grown or worn away by a pixel, as blur and JPEG do to a silhouette.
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--train", required=True)
    parser.add_argument("--holdout", action="append", default=[], help="NAME=FILE")
    parser.add_argument("--out", required=True)
    parser.add_argument("--epochs", type=int, default=14)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args()
    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    torch.set_num_threads(args.threads)

    shapes, labels = load(args.train)
    order = torch.randperm(len(labels))
    cut = len(labels) // 10
    val_x, val_y = shapes[order[:cut]], labels[order[:cut]]
    train_x, train_y = shapes[order[cut:]], labels[order[cut:]]
    print(f"training on {len(train_y)} silhouettes, validating on {len(val_y)}")

    model = ShapeNet()
    optimiser = torch.optim.Adam(model.parameters(), lr=2e-3)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, args.epochs)
    loss_fn = nn.CrossEntropyLoss()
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
        val_acc, _ = accuracy(model, val_x, val_y)
        print(f"epoch {epoch + 1}: loss {total / len(train_y):.4f}  validation {val_acc:.4f}")
        sys.stdout.flush()

    for item in args.holdout:
        name, path = item.split("=", 1)
        x, y = load(path)
        acc, predicted = accuracy(model, x, y)
        per_shape = ", ".join(
            f"{SHAPES[k]} {(predicted[y == k] == k).float().mean().item():.3f}"
            for k in range(len(SHAPES)) if (y == k).any())
        print(f"held-out set {name}: {acc:.4f} on {len(y)} ({per_shape})")

    model.eval()
    torch.onnx.export(model, torch.zeros(1, 1, SIZE, SIZE), args.out,
                      input_names=["shapes"], output_names=["scores"],
                      dynamic_axes={"shapes": {0: "batch"}, "scores": {0: "batch"}},
                      opset_version=13)
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
