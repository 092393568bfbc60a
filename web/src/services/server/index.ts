export { ApiError, apiErrorText, type ApiErrorCode } from './apiError';
export { createApiRequest, REQUEST_TIME_LIMIT_MS, type ApiRequest, type HttpMethod, type RequestOptions } from './apiClient';
export { createServerApi, ICE_CONFIG_TIME_LIMIT_MS, type ServerApi } from './serverApi';
export { DEFAULT_SERVER_URL, serverBaseUrl, getAuthToken, setAuthToken } from './settings';
export { pageStorage, memoryStorage, type KeyValueStorage } from '../../shared/lib/storage';
export { checkServerHealth, fetchAbout, fetchAboutRevision, fetchReleaseCheck, probeServer, type ServerProbe } from './publicRequests';
export { latestReplyOnly } from './latestReply';
export type * from './records';
