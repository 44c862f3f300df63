/* Every header of the tool environment in a C11 program compiled with
 * -Wall -Wextra -Werror -pedantic, which links the library alone: the
 * defaults of the identity, a transfer record with its defaults, the
 * frame of an empty text and the refusal of a long command. */
#include <stdlib.h>
#include <string.h>

#include "ZTLclt.h"
#include "ZTLcommIP.h"
#include "ZTLfifo.h"
#include "ZTLprocess.h"
#include "ZTLsocket.h"
#include "ZTLsrv.h"
#include "ZTServVersions.h"
#include "ZtChannel.h"
#include "ZtClSend.h"
#include "ZtEnv.h"
#include "ZtOptions.h"

int main(void) {
    ZtChannelIOParam* record;
    char command[300];
    int failures = 0;
    ZtChannelInit();
    g_ztStandalone = 1;
    if (strcmp(ZtEnvToolName(), "default tool name") != 0) ++failures;
    if (strcmp(ZtEnvKitName(), "DEFAULT") != 0) ++failures;
    record = ZtNewChannelIOParams();
    if (record == NULL || record->pZtChannel != kZt_UnsetChannel || record->pBuffer != kZt_UnsetBuffer ||
        record->length != -1 || record->status != kZt_StatusInitial)
        ++failures;
    free(record);
    if (ZT_Write_Sync(1, "") != 0) ++failures;
    memset(command, 'x', sizeof command - 1);
    command[sizeof command - 1] = '\0';
    ZtClSendChannelDolv(NULL, command);
    if (ZtErrno() != kZt_ErrBadUse) ++failures;
    return failures == 0 ? 0 : 1;
}
