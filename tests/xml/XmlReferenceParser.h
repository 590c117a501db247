// A word-for-word model of the lenient scanning rules (1-based positions, recursion per level,
// content copied per element), kept deliberately naive. The tests parse random texts with both it
// and the real parser and compare the trees.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

struct TReferenceNode {
    QString name;
    QList<std::pair<QString, QString>> attributes; // name, value
    QString text;
    std::vector<TReferenceNode> children;
};

// The top-level elements of text; nullopt when the tree would exceed maxElements elements.
std::optional<std::vector<TReferenceNode>> ReferenceParse(const QString &text, bool allBuffers,
                                                          int maxElements);
