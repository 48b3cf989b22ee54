#include "desktop/ProgramIcon.h"

QIcon ProgramIcon()
{
    // The resource lives in a static library: this reference keeps it linked in.
    Q_INIT_RESOURCE(tolvar);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/tolvar-%1.png").arg(size), QSize(size, size));
    return icon;
}
